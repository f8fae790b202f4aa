#!/usr/bin/env bash
# Benchmark of kestro against cbmconvert and an I/O floor of our own, on a
# generated collection of 2,000 files and on one twice as large.
#
# usage: bench/kestro.sh [-r RUNS] [-s] [-k KESTRO] [-t TMPDIR]
#   -r RUNS    timed runs per program and collection (default 9); median taken
#   -s         also count kestro's and the floor's system calls (needs strace)
#   -k KESTRO  the binary to measure (default build/bench/bin/kestro, built
#              there when missing)
#   -t TMPDIR  where the collections and images go (default: mktemp -d)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
runs=9
trace=0
kestro=
base=
while getopts "r:sk:t:" opt; do
  case $opt in
    r) runs=$OPTARG ;;
    s) trace=1 ;;
    k) kestro=$OPTARG ;;
    t) base=$OPTARG ;;
    *) sed -n '5,10p' "$0" >&2; exit 2 ;;
  esac
done

if [[ -z $kestro ]]; then
  kestro=$root/build/bench/bin/kestro
  if [[ ! -x $kestro ]]; then
    cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build/bench" -j8 --target kestro >/dev/null
  fi
fi
kestro=$(realpath "$kestro")
command -v cbmconvert >/dev/null || { echo "cbmconvert is not installed" >&2; exit 1; }
if ((trace)) && ! command -v strace >/dev/null; then
  echo "strace is not installed: -s ignored" >&2
  trace=0
fi

work=$(mktemp -d "${base:-${TMPDIR:-/tmp}}/kestro-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/iofloor" "$here/iofloor.c"
# The runner times one program and reports its own peak RSS: measured from
# a process this small, the memory of the parent (python) cannot show up in
# the child's figure, as it does when python spawns the program itself.
cat >"$work/runone.c" <<'C'
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
extern char **environ;
int main(int argc, char **argv) {
  if (argc < 3) return 2;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid;
  if (posix_spawn(&pid, argv[2], &fa, NULL, argv + 2, environ) != 0) return 127;
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) < 0) return 127;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  long long ns = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
  printf("%lld %ld %d\n", ns, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
C
cc -O2 -o "$work/runone" "$work/runone.c"

python3 - "$kestro" "$work" "$runs" "$trace" <<'PY'
import glob, os, random, statistics, subprocess, sys

kestro, work, runs, trace = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
iofloor = os.path.join(work, "iofloor")
runone = os.path.join(work, "runone")
IMAGE = 174848
BLOCKS, BLOCKDATA, ENTRIES = 664, 254, 144


def generate(name, count, seed):
    """COUNT files of 200 to 40,000 bytes under NAME/, and NAME/NAME.LST."""
    rng = random.Random(seed)
    d = os.path.join(work, name)
    os.mkdir(d)
    lines, sizes, dos = [], [], []
    for i in range(1, count + 1):
        size = rng.randint(200, 40000)
        file = "F%04d.PRG" % i
        with open(os.path.join(d, file), "wb") as f:
            f.write(rng.randbytes(size))
        lines.append('"GAME NR. %04d","%s"\r\n' % (i, file))
        sizes.append(size)
        dos.append(os.path.join(name, file))
    with open(os.path.join(d, name + ".LST"), "w", newline="") as f:
        f.writelines(lines)
    return sizes, dos


def expected_images(sizes):
    """Images by kestro's rollover: a file that does not fit, or a full directory."""
    images, free, entries = 1, BLOCKS, 0
    for size in sizes:
        if free * BLOCKDATA < size or entries == ENTRIES:
            images, free, entries = images + 1, BLOCKS, 0
        free -= max(1, -(-size // BLOCKDATA))
        entries += 1
    return images


def clean(cwd):
    for f in glob.glob(os.path.join(cwd, "*.[Dd]64")) + glob.glob(os.path.join(cwd, "*", "*.[Dd]64")):
        os.unlink(f)
    os.sync()  # no write-back of the previous run during the next


def run(argv, cwd, out=os.devnull):
    """Wall time, peak RSS (KiB) and exit status of one run."""
    r = subprocess.run([runone, out] + argv, cwd=cwd, stdout=subprocess.PIPE, check=True)
    ns, rss, rc = map(int, r.stdout.split())
    return ns / 1e9, rss, rc


def images_in(cwd, pattern):
    files = sorted(glob.glob(os.path.join(cwd, pattern)))
    bad = [f for f in files if os.path.getsize(f) != IMAGE]
    if bad:
        sys.exit("bench: %s has %d bytes, not %d" % (bad[0], os.path.getsize(bad[0]), IMAGE))
    return len(files)


def strace_counts(argv, cwd):
    """System calls of one run, by name."""
    out = os.path.join(work, "strace.txt")
    clean(cwd)
    subprocess.run(["strace", "-f", "-c", "-U", "name,calls", "-o", out] + argv, cwd=cwd,
                   stdout=subprocess.DEVNULL, check=True)
    counts = {}
    for line in open(out):
        parts = line.split()
        if len(parts) == 2 and parts[1].isdigit() and parts[0] != "total":
            counts[parts[0]] = int(parts[1])
    return counts


def bench(name, count, seed):
    sizes, dos = generate(name, count, seed)
    want = expected_images(sizes)
    megs = sum(sizes) / 1e6
    print("\n%s: %d files, %.1f MB, %d images expected" % (name, count, megs, want))

    # One checked run of each before the timing, which also warms the cache.
    log = os.path.join(work, "kestro.out")
    clean(work)
    _, _, rc = run([kestro, name], work, log)
    made = images_in(os.path.join(work, name), "*.D64")  # beside the list
    said = open(log, "rb").read().count(b"Erzeuge Diskfile")
    if rc != 0 or made != want or said != want:
        sys.exit("bench: kestro exit %d, %d images made, %d announced, %d expected" % (rc, made, said, want))
    cbm = ["/usr/bin/cbmconvert", "-v0", "-i1", "-D4", name + "_001.d64", "-n"] + dos
    clean(work)
    _, _, rc = run(cbm, work)
    cbm_images = images_in(work, "*.d64")
    if rc != 0:
        sys.exit("bench: cbmconvert exit %d" % rc)
    floor = [iofloor, "FLOOR", str(want)] + dos
    tracks = [iofloor, "-t", "FLOOR", str(want)] + dos
    for argv in floor, tracks:
        clean(work)
        _, _, rc = run(argv, work)
        if rc != 0 or images_in(work, "FLOOR_*.D64") != want:
            sys.exit("bench: iofloor failed")

    programs = [("kestro", [kestro, name]), ("cbmconvert", cbm), ("floor", floor), ("floor/track", tracks)]
    times = {p: [] for p, _ in programs}
    rss = {p: 0 for p, _ in programs}
    for i in range(runs):
        # Rotate the order, so that no program always follows the same one.
        for p, argv in programs[i % len(programs):] + programs[:i % len(programs)]:
            clean(work)
            t, peak, rc = run(argv, work)
            if rc != 0:
                sys.exit("bench: %s exit %d" % (p, rc))
            times[p].append(t)
            rss[p] = max(rss[p], peak)
    clean(work)
    med = {p: statistics.median(v) for p, v in times.items()}
    print("  %-11s %9s %9s %9s %10s" % ("", "median", "min", "max", "peak RSS"))
    for p, _ in programs:
        print("  %-11s %7.1f ms %6.1f ms %6.1f ms %7.2f MB" %
              (p, med[p] * 1e3, min(times[p]) * 1e3, max(times[p]) * 1e3, rss[p] / 1024))
    print("  images: kestro %d, cbmconvert %d, floor %d" % (want, cbm_images, want))
    print("  (floor/track: the floor writing each image as kestro must, one write per track)")
    r_floor = med["kestro"] / med["floor"]
    r_cbm = med["kestro"] / med["cbmconvert"]
    mb = rss["kestro"] / 1024
    print("  kestro/floor      %.2f  (target <= 1.5: %s)" % (r_floor, "met" if r_floor <= 1.5 else "MISSED"))
    print("  kestro/cbmconvert %.2f  (target <= 0.8: %s)" % (r_cbm, "met" if r_cbm <= 0.8 else "MISSED"))
    print("  kestro peak RSS   %.2f MB (target < 4 MB: %s)" % (mb, "met" if mb < 4 else "MISSED"))
    print("  kestro/(floor/track) %.2f  (for information)" % (med["kestro"] / med["floor/track"]))

    if trace:
        for p, argv in programs[0], programs[2]:
            c = strace_counts(argv, work)
            total = sum(c.values())
            print("  %s: %d system calls, %.2f per file and %.1f per image; by name:" % (p, total, total / count, total / want))
            for call, n in sorted(c.items(), key=lambda kv: -kv[1]):
                if n >= want:
                    print("    %-12s %6d  %6.2f/file %6.2f/image" % (call, n, n / count, n / want))
        clean(work)
    return rss["kestro"]


small = bench("COLL", 2000, 1541)
large = bench("BIG", 4000, 1571)
grew = large > small * 1.1 + 256
print("\nkestro peak RSS: %.2f MB for 2,000 files, %.2f MB for 4,000 (%s)" %
      (small / 1024, large / 1024, "GROWS" if grew else "does not grow"))
PY
