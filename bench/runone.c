/* Times one run of a program: standard input from IN, standard output to
   OUT, and prints "NANOSECONDS PEAK_RSS_KB STATUS". Spawned from this small
   process, the program's peak resident memory cannot include a parent's, as
   it would after a fork of the (large) benchmark driver itself. With -n
   COUNT the program runs COUNT times one after the other and the time is
   theirs together (the status the first that is not 0): a start of a
   millisecond is measured over many. Each "{}" in DIR and in the arguments
   becomes the run's number (1 to COUNT), so that every start of a program
   that makes files can have inputs and outputs of its own; with -d the
   program runs in DIR (made beforehand).

   usage: runone [-n COUNT] [-d DIR] IN OUT PROGRAM [ARG...] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

/* `s` with each "{}" replaced by `n`. */
static char *numbered(const char *s, long n) {
  char digits[24];
  int k = snprintf(digits, sizeof digits, "%ld", n);
  size_t len = strlen(s) + 1;
  for (const char *p = s; (p = strstr(p, "{}")); p += 2) len += (size_t)k;
  char *out = malloc(len), *o = out;
  if (!out) exit(127);
  for (const char *p = s; *p;) {
    if (p[0] == '{' && p[1] == '}') {
      memcpy(o, digits, (size_t)k);
      o += k;
      p += 2;
    } else {
      *o++ = *p++;
    }
  }
  *o = '\0';
  return out;
}

int main(int argc, char **argv) {
  long count = 1;
  const char *dir = NULL;
  for (;;) {
    if (argc > 2 && strcmp(argv[1], "-n") == 0) {
      count = strtol(argv[2], NULL, 10);
    } else if (argc > 2 && strcmp(argv[1], "-d") == 0) {
      dir = argv[2];
    } else {
      break;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc < 4 || count < 1) {
    fprintf(stderr, "usage: runone [-n COUNT] [-d DIR] IN OUT PROGRAM [ARG...]\n");
    return 2;
  }
  /* Every run's arguments and file actions are made before the clock starts. */
  int args = argc - 3;
  char ***argvs = malloc(sizeof *argvs * (size_t)count);
  posix_spawn_file_actions_t *fas = malloc(sizeof *fas * (size_t)count);
  if (!argvs || !fas) return 127;
  for (long i = 0; i < count; ++i) {
    argvs[i] = malloc(sizeof **argvs * (size_t)(args + 1));
    if (!argvs[i]) return 127;
    for (int a = 0; a < args; ++a) argvs[i][a] = numbered(argv[3 + a], i + 1);
    argvs[i][args] = NULL;
    posix_spawn_file_actions_init(&fas[i]);
    posix_spawn_file_actions_addopen(&fas[i], 0, argv[1], O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fas[i], 1, argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (dir && posix_spawn_file_actions_addchdir_np(&fas[i], numbered(dir, i + 1)) != 0) return 127;
  }
  struct timespec t0, t1;
  long max_rss = 0;
  int result = 0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (long i = 0; i < count; ++i) {
    pid_t pid;
    if (posix_spawnp(&pid, argvs[i][0], &fas[i], NULL, argvs[i], environ) != 0) return 127;
    int status;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) < 0) return 127;
    if (ru.ru_maxrss > max_rss) max_rss = ru.ru_maxrss;
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (result == 0) result = rc;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  long long ns = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
  printf("%lld %ld %d\n", ns, max_rss, result);
  return 0;
}
