#!/usr/bin/env bash
# Benchmark of d64dir: 1,000 images made by kestro, listed and checked by
# d64dir in one process for all of them and in one process per image, and
# listed by cc1541 -U 1 one process per image; with -x, their files written
# out by d64dir -x (one process, and one per image into a directory of its
# own) and by cbmconvert -N -d one process per image. Medians of interleaved
# rounds, on a memory file system; the ratios are medians of the ratios
# within each round.
#
# usage: bench/d64dir.sh [-x] [-r RUNS] [-n IMAGES] [-b BIN] [-t TMPDIR]
#   -x         the files out of the images, against cbmconvert -N -d
#   -r RUNS    rounds (default 9); each round runs every program once, in
#              turns, and the median of the rounds is taken
#   -n IMAGES  how many images (default 1000)
#   -b BIN     the directory with kestro and d64dir (default build/bench/bin,
#              built there when missing)
#   -t TMPDIR  where the images go (default /dev/shm, else $TMPDIR or /tmp)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
runs=9
images=1000
bin=
base=
extract=0
while getopts "xr:n:b:t:" opt; do
  case $opt in
    x) extract=1 ;;
    r) runs=$OPTARG ;;
    n) images=$OPTARG ;;
    b) bin=$OPTARG ;;
    t) base=$OPTARG ;;
    *) sed -n '9,16p' "$0" >&2; exit 2 ;;
  esac
done
if [[ -z $bin ]]; then
  bin=$root/build/bench/bin
  if [[ ! -x $bin/d64dir || ! -x $bin/kestro ]]; then
    cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DC64_TESTS=OFF >/dev/null
    cmake --build "$root/build/bench" -j6 --target kestro d64dir >/dev/null
  fi
fi
bin=$(realpath "$bin")
peer=cc1541
[[ $extract == 1 ]] && peer=cbmconvert
command -v $peer >/dev/null || { echo "$peer is not installed" >&2; exit 1; }
if [[ -z $base ]]; then
  base=${TMPDIR:-/tmp}
  [[ -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
fi

work=$(mktemp -d "$base/d64dir-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The runner starts `program [args] IMAGE` for each image named on its
# standard input, one after another (with "-" as the only IMAGE it starts
# the program once with all of them), output to /dev/null; an argument
# holding %d gets the image's number there. It prints the wall time in
# nanoseconds, the largest peak RSS of a child and how many children failed.
cat >"$work/runeach.c" <<'C'
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
extern char **environ;
static char *names[100000];
static int run(char **argv, long *peak) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, NULL, argv, environ) != 0) return 1;
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) < 0) return 1;
  if (ru.ru_maxrss > *peak) *peak = ru.ru_maxrss;
  return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}
int main(int argc, char **argv) {
  int n = 0, fixed = argc - 1, failed = 0;
  char line[4096];
  while (n < 100000 && fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\n")] = 0;
    names[n++] = strdup(line);
  }
  char **args = calloc((size_t)(fixed + n + 1), sizeof *args);
  for (int i = 0; i < fixed; ++i) args[i] = argv[i + 1];
  struct timespec t0, t1;
  long peak = 0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  if (strcmp(argv[argc - 1], "-") == 0) {
    for (int i = 0; i < n; ++i) args[fixed - 1 + i] = names[i];
    failed = run(args, &peak);
  } else {
    char numbered[64][4096];
    for (int i = 0; i < n; ++i) {
      for (int a = 0; a < fixed && a < 64; ++a)
        if (strstr(argv[a + 1], "%d")) {
          snprintf(numbered[a], sizeof numbered[a], argv[a + 1], i);
          args[a] = numbered[a];
        }
      args[fixed] = names[i];
      failed += run(args, &peak);
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  printf("%lld %ld %d\n", (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec), peak, failed);
  return 0;
}
C
cc -O2 -o "$work/runeach" "$work/runeach.c"

python3 - "$bin" "$work" "$runs" "$images" "$extract" <<'PY'
import glob, os, random, statistics, subprocess, sys

bin, work, runs, want, extract = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "1"
runeach = os.path.join(work, "runeach")
PER_COLLECTION = 100

# A pool of data files; the name lists take them in a random order and over
# again, so every image differs without a file per entry.
rng = random.Random(1541)
pool = os.path.join(work, "pool")
os.mkdir(pool)
for i in range(64):
    with open(os.path.join(pool, "D%02d" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(100, 30000)))
made = []
collection = 0
while len(made) < want:
    name = "C%d" % collection
    top = os.path.join(work, name)
    os.mkdir(top)
    for i in range(64):  # a list names files of its own directory only
        os.link(os.path.join(pool, "D%02d" % i), os.path.join(top, "D%02d" % i))
    # About 8 entries an image: enough entries for PER_COLLECTION images.
    lines = ['"FILE %04d%s","D%02d"\r\n' % (i, ",s" if i % 5 == 0 else "", rng.randrange(64))
             for i in range(PER_COLLECTION * 9)]
    with open(os.path.join(top, name + ".LST"), "w", newline="") as f:
        f.writelines(lines)
    subprocess.run([os.path.join(bin, "kestro"), name], cwd=work, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                   check=True)
    made += sorted(glob.glob(os.path.join(top, "*.D64")))
    collection += 1
made = made[:want]
listfile = os.path.join(work, "images.txt")
with open(listfile, "w") as f:
    f.write("".join(p + "\n" for p in made))
print("%d images by kestro (%.1f MB) in %s" % (len(made), len(made) * 174848 / 1e6, os.path.dirname(work)))

env = dict(os.environ, LC_ALL="C.UTF-8")
out = os.path.join(work, "out")
if extract:
    programs = [
        ("d64dir -x, one process", [os.path.join(bin, "d64dir"), "-x", os.path.join(out, "ALL"), "-"]),
        ("d64dir -x, per image", [os.path.join(bin, "d64dir"), "-x", os.path.join(out, "X%d")]),
        ("cbmconvert -N -d, per image", ["/usr/bin/cbmconvert", "-N", "-d"]),
    ]
else:
    programs = [
        ("d64dir, one process", [os.path.join(bin, "d64dir"), "-"]),
        ("d64dir, per image", [os.path.join(bin, "d64dir")]),
        ("cc1541 -U 1, per image", ["/usr/bin/cc1541", "-U", "1"]),
    ]


def run(argv):
    """One run into an empty directory, which is removed behind it."""
    subprocess.run(["rm", "-rf", out], check=True)
    os.mkdir(out)
    with open(listfile) as f:
        r = subprocess.run([runeach] + argv, stdin=f, stdout=subprocess.PIPE, env=env, check=True, cwd=out)
    ns, rss, failed = map(int, r.stdout.split())
    return ns / 1e9, rss, failed


# A checked run of each, which also warms the cache.
for name, argv in programs:
    _, _, failed = run(argv)
    if failed:
        sys.exit("bench: %s failed on %d images" % (name, failed))
times = {p: [] for p, _ in programs}
rss = {p: 0 for p, _ in programs}
for i in range(runs):
    for name, argv in programs[i % len(programs):] + programs[:i % len(programs)]:
        t, peak, _ = run(argv)
        times[name].append(t)
        rss[name] = max(rss[name], peak)
print("%d rounds, medians" % runs)
print("  %-28s %10s %12s %10s %10s" % ("", "median", "per image", "min", "peak RSS"))
for name, _ in programs:
    med = statistics.median(times[name])
    print("  %-28s %7.1f ms %9.1f us %7.1f ms %7.2f MB" %
          (name, med * 1e3, med / len(made) * 1e6, min(times[name]) * 1e3, rss[name] / 1024))
# Ratios within each round, so that a busy machine slows both sides alike.
pairs = ((2, 0), (2, 1)) if extract else ((2, 0), (1, 2))
for a, b in ((programs[x][0], programs[y][0]) for x, y in pairs):
    per_round = [x / y for x, y in zip(times[a], times[b])]
    print("  %s / %s: %.2f (rounds %.2f to %.2f)" %
          (a, b, statistics.median(per_round), min(per_round), max(per_round)))
PY
