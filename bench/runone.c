/* Times one run of a program: standard input from IN, standard output to
   OUT, and prints "NANOSECONDS PEAK_RSS_KB STATUS". Spawned from this small
   process, the program's peak resident memory cannot include a parent's, as
   it would after a fork of the (large) benchmark driver itself. With -n
   COUNT the program runs COUNT times one after the other and the time is
   theirs together (the status the first that is not 0): a start of a
   millisecond is measured over many.

   usage: runone [-n COUNT] IN OUT PROGRAM [ARG...] */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

int main(int argc, char **argv) {
  long count = 1;
  if (argc > 2 && strcmp(argv[1], "-n") == 0) {
    count = strtol(argv[2], NULL, 10);
    argc -= 2;
    argv += 2;
  }
  if (argc < 4 || count < 1) {
    fprintf(stderr, "usage: runone [-n COUNT] IN OUT PROGRAM [ARG...]\n");
    return 2;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, argv[1], O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct timespec t0, t1;
  long max_rss = 0;
  int result = 0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (long i = 0; i < count; ++i) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[3], &fa, NULL, argv + 3, environ) != 0) return 127;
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
