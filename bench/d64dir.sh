#!/usr/bin/env bash
# Benchmark of d64dir: 1,000 images made by kestro, listed and checked by
# d64dir in one process for all of them and in one process per image, and
# listed by cc1541 -U 1 one process per image; with -x, their files written
# out by d64dir -x and by cbmconvert -N -d, each in one process for all the
# images and in one process per image; with -g, the growth of one process
# from 1,000 to 100,000 images. Medians of interleaved rounds, on a memory
# file system; the ratios are medians of the ratios within each round.
#
# usage: bench/d64dir.sh [-x | -g] [-r RUNS] [-n IMAGES] [-b BIN] [-B BASE] [-c CPUS] [-t TMPDIR]
#   -x         the files out of the images, against cbmconvert -N -d
#   -g         growth: one d64dir over 1,000, 10,000 and 100,000 images
#              (listing, -q, -x into one directory); exit status 1 when the
#              time per image at 100,000 passes 1.1 times that at 10,000
#   -r RUNS    rounds (default 9, with -g 5); each round runs every program
#              once, in turns, and the median of the rounds is taken
#   -n IMAGES  how many images (default 1000; not with -g)
#   -b BIN     the directory with kestro and d64dir (default build/bench/bin,
#              built there when missing)
#   -B BASE    an earlier build's directory: its d64dir runs beside in the
#              same rounds, and each side is also given as a ratio to it
#   -c CPUS    every timed program on these CPUs (taskset -c CPUS)
#   -t TMPDIR  where the images go (default /dev/shm, else $TMPDIR or /tmp)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
runs=
images=1000
bin=
older=
cpus=
base=
mode=list
while getopts "xgr:n:b:B:c:t:" opt; do
  case $opt in
    x) mode=extract ;;
    g) mode=growth ;;
    r) runs=$OPTARG ;;
    n) images=$OPTARG ;;
    b) bin=$OPTARG ;;
    B) older=$(realpath "$OPTARG") ;;
    c) cpus=$OPTARG ;;
    t) base=$OPTARG ;;
    *) sed -n '10,23p' "$0" >&2; exit 2 ;;
  esac
done
[[ -n $runs ]] || { runs=9; [[ $mode == growth ]] && runs=5; }
if [[ -z $bin ]]; then
  bin=$root/build/bench/bin
  if [[ ! -x $bin/d64dir || ! -x $bin/kestro ]]; then
    cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DC64_TESTS=OFF >/dev/null
    cmake --build "$root/build/bench" -j6 --target kestro d64dir >/dev/null
  fi
fi
bin=$(realpath "$bin")
peer=cc1541
[[ $mode == extract ]] && peer=cbmconvert
[[ $mode == growth ]] && peer=true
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
# Its stack limit is raised to 64 MB (where the hard limit allows), which
# gives a program a quarter of that for its arguments: 100,000 image names
# do not fit the usual 2 MB.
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
  int n = 0, room = 1024, fixed = argc - 1, failed = 0;
  char **names = malloc(room * sizeof *names), line[4096];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\n")] = 0;
    if (n == room) names = realloc(names, (room *= 2) * sizeof *names);
    names[n++] = strdup(line);
  }
  struct rlimit stack;
  if (getrlimit(RLIMIT_STACK, &stack) == 0) {
    rlim_t want = 64 << 20;
    if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < want) want = stack.rlim_max;
    if (stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur < want) {
      stack.rlim_cur = want;
      setrlimit(RLIMIT_STACK, &stack);
    }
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

python3 - "$bin" "$work" "$runs" "$images" "$mode" "$older" "$cpus" <<'PY'
import glob, os, random, shutil, statistics, subprocess, sys

bin, work, runs, want, mode, older, cpus = sys.argv[1:8]
runs, want = int(runs), int(want)
runeach = os.path.join(work, "runeach")
pin = ["taskset", "-c", cpus] if cpus else []
out = os.path.join(work, "out")
PER_COLLECTION = 100
IMAGE = 174848


def make_images(count):
    """COUNT kestro images of about 8 files each, their paths relative to
    the work directory. A pool of data files; the name lists take them in a
    random order and over again, so every image differs without a file per
    entry."""
    rng = random.Random(1541)
    pool = os.path.join(work, "pool")
    os.mkdir(pool)
    for i in range(64):
        with open(os.path.join(pool, "D%02d" % i), "wb") as f:
            f.write(rng.randbytes(rng.randint(100, 30000)))
    made = []
    collection = 0
    while len(made) < count:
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
        kestro(name)
        made += sorted(os.path.relpath(p, work) for p in glob.glob(os.path.join(top, "*.D64")))
        collection += 1
    return made[:count]


def make_small_images(count):
    """COUNT kestro images of two files of 1 to 1,016 bytes each, one image
    a collection, the names of the files different in every image."""
    rng = random.Random(64)
    made = []
    for n in range(count):
        name = "S%04d" % n
        top = os.path.join(work, name)
        os.mkdir(top)
        for part in "AB":
            with open(os.path.join(top, part), "wb") as f:
                f.write(rng.randbytes(rng.randint(1, 1016)))
        with open(os.path.join(top, name + ".LST"), "w", newline="") as f:
            f.write('"PART %04d A","A"\r\n"PART %04d B","B"\r\n' % (n, n))
        kestro(name)
        made += sorted(os.path.relpath(p, work) for p in glob.glob(os.path.join(top, "*.D64")))
    return made


def kestro(name):
    subprocess.run([os.path.join(bin, "kestro"), name], cwd=work, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                   check=True)


def links(images, copies, prefix):
    """Hard links to IMAGES under COPIES - 1 further directories each, as
    one list: d64dir reads a link as the file it is, and 100,000 distinct
    images would not fit the memory file system."""
    every = list(images)
    for k in range(1, copies):
        d = os.path.join(work, "%s%02d" % (prefix, k))
        os.mkdir(d)
        for i, p in enumerate(images):
            link = os.path.join(d, "%05d.D64" % i)
            os.link(os.path.join(work, p), link)
            every.append(os.path.relpath(link, work))
    return every


def write_list(name, paths, prefix=""):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("".join(prefix + p + "\n" for p in paths))
    return path


env = dict(os.environ, LC_ALL="C.UTF-8")


def run(argv, listfile, cwd):
    """One run into an empty directory OUT, which is removed behind it."""
    subprocess.run(["rm", "-rf", out], check=True)
    os.mkdir(out)
    with open(listfile) as f:
        r = subprocess.run(pin + [runeach] + argv, stdin=f, stdout=subprocess.PIPE, env=env, check=True, cwd=cwd)
    subprocess.run(["rm", "-rf", out], check=True)
    ns, rss, failed = map(int, r.stdout.split())
    return ns / 1e9, rss, failed


def d64dir(build=None):
    return os.path.join(build or bin, "d64dir")


def with_base(sides):
    """Each d64dir side of SIDES (name, argv, list, cwd, images) with its
    twin of the base build."""
    if not older:
        return sides
    twins = [(name + " (base)", [d64dir(older)] + argv[1:], lst, cwd, n)
             for name, argv, lst, cwd, n in sides if argv[0] == d64dir()]
    return sides + twins


def measure(sides):
    # A checked run of each, which also warms the cache.
    for name, argv, lst, cwd, _ in sides:
        _, _, failed = run(argv, lst, cwd)
        if failed:
            sys.exit("bench: %s failed on %d images" % (name, failed))
    times = {s[0]: [] for s in sides}
    rss = {s[0]: 0 for s in sides}
    for i in range(runs):
        k = i % len(sides)
        for name, argv, lst, cwd, _ in sides[k:] + sides[:k]:
            t, peak, _ = run(argv, lst, cwd)
            times[name].append(t)
            rss[name] = max(rss[name], peak)
    print("%d rounds, medians%s" % (runs, " (pinned to CPU %s)" % cpus if cpus else ""))
    print("  %-34s %10s %12s %10s %10s %10s" % ("", "median", "per image", "min", "max", "peak RSS"))
    for name, _, _, _, n in sides:
        med = statistics.median(times[name])
        print("  %-34s %7.1f ms %9.2f us %7.1f ms %7.1f ms %7.2f MB" %
              (name, med * 1e3, med / n * 1e6, min(times[name]) * 1e3, max(times[name]) * 1e3, rss[name] / 1024))
    return times, rss


def ratio(times, a, b, scale=1.0):
    """The median of the per-round ratios a / b (each a time, the first
    times SCALE), with their range."""
    per_round = [x * scale / y for x, y in zip(times[a], times[b])]
    return statistics.median(per_round), min(per_round), max(per_round)


def print_ratio(times, a, b):
    r, lo, hi = ratio(times, a, b)
    print("  %s / %s: %.2f (rounds %.2f to %.2f)" % (a, b, r, lo, hi))


def print_base(times, sides):
    for name, *_ in sides:
        if name.endswith(" (base)"):
            print_ratio(times, name[:-len(" (base)")], name)


def room(need):
    free = shutil.disk_usage(work).free
    if free < need * 1.1:
        sys.exit("bench: needs %.1f GB in %s, %.1f GB free" % (need / 1e9, work, free / 1e9))


if mode == "growth":
    counts = (1000, 10000, 100000)
    room(10000 * IMAGE + 1000 * IMAGE + 200000 * 4096)
    big = make_images(10000)
    small = make_small_images(1000)
    print("10,000 images by kestro (%.1f GB) and 1,000 of two small files each, in %s" %
          (len(big) * IMAGE / 1e9, os.path.dirname(work)))
    print("(100,000 images: hard links, ten to each of the 10,000 and a hundred to each small image;"
          " -x of the small ones into one directory)")
    lists = {1000: big[:1000], 10000: big, 100000: links(big, 10, "L")}
    every = links(small, 100, "M")
    small_lists = {1000: small, 10000: every[:10000], 100000: every}
    sides = []
    for n in counts:
        lst = write_list("list%d.txt" % n, lists[n])
        sides.append(("d64dir, %d images" % n, [d64dir(), "-"], lst, work, n))
        sides.append(("d64dir -q, %d images" % n, [d64dir(), "-q", "-"], lst, work, n))
        lst = write_list("small%d.txt" % n, small_lists[n])
        sides.append(("d64dir -x, %d images" % n, [d64dir(), "-x", "out/X", "-"], lst, work, n))
    sides = with_base(sides)
    times, rss = measure(sides)
    print_base(times, sides)
    print("Time per image against the count ten times smaller (1.00: linear), and memory beyond it:")
    missed = 0
    for kind in ("d64dir", "d64dir -q", "d64dir -x"):
        for build in ("",) + ((" (base)",) if older else ()):
            for small_n, large_n in ((1000, 10000), (10000, 100000)):
                a = "%s, %d images%s" % (kind, large_n, build)
                b = "%s, %d images%s" % (kind, small_n, build)
                r, lo, hi = ratio(times, a, b, small_n / large_n)
                grown = (rss[a] - rss[b]) * 1024 / (large_n - small_n)
                verdict = ""
                if large_n == 100000 and not build:
                    verdict = "  target <= 1.10: " + ("met" if r <= 1.10 else "MISSED")
                    missed += r > 1.10
                print("  %-36s %5d -> %6d: %.2f (rounds %.2f to %.2f), %+6.0f bytes an image%s" %
                      (kind + build, small_n, large_n, r, lo, hi, grown, verdict))
    print("  (an argument of 100,000 takes about %d bytes of the stack: its text and its pointer)" %
          (sum(len(p) + 1 for p in lists[100000]) / 100000 + 8))
    sys.exit(1 if missed else 0)

images = make_images(want)
print("%d images by kestro (%.1f MB) in %s" % (len(images), len(images) * IMAGE / 1e6, os.path.dirname(work)))
listfile = write_list("images.txt", images)
if mode == "extract":
    # cbmconvert writes into the current directory; so does d64dir per image
    # into a directory of its own there. Into one directory the names that
    # repeat from image to image get suffixes from either.
    up = write_list("images-up.txt", images, "../")
    sides = with_base([
        ("d64dir -x, one process", [d64dir(), "-x", "ALL", "-"], up, out, len(images)),
        ("cbmconvert -N -d, one process", ["/usr/bin/cbmconvert", "-N", "-d", "-"], up, out, len(images)),
        ("d64dir -x, per image", [d64dir(), "-x", "X%d"], up, out, len(images)),
        ("cbmconvert -N -d, per image", ["/usr/bin/cbmconvert", "-N", "-d"], up, out, len(images)),
    ])
    pairs = (("d64dir -x, one process", "cbmconvert -N -d, one process"),
             ("d64dir -x, per image", "cbmconvert -N -d, per image"),
             ("d64dir -x, per image", "d64dir -x, one process"))
else:
    sides = with_base([
        ("d64dir, one process", [d64dir(), "-"], listfile, work, len(images)),
        ("d64dir, per image", [d64dir()], listfile, work, len(images)),
        ("cc1541 -U 1, per image", ["/usr/bin/cc1541", "-U", "1"], listfile, work, len(images)),
    ])
    pairs = (("cc1541 -U 1, per image", "d64dir, one process"), ("d64dir, per image", "cc1541 -U 1, per image"))
times, _ = measure(sides)
for a, b in pairs:
    print_ratio(times, a, b)
print_base(times, sides)
PY
