#!/usr/bin/env python3
"""Benchmarks of the four tools against outside programs and floors of our own.

Every case runs its programs in interleaved rounds (the order rotates from
round to round, so that a busy machine slows all sides alike), takes the ratio
of two sides within each round and quotes the median of those per-round
ratios, with their spread. Peak resident memory is taken with GNU time
(/usr/bin/time -v). Inputs and outputs go to a memory file system (/dev/shm
where it exists), so the figures are the programs' own cost, not the disk's.

usage: bench/all.sh [-q] [-b BIN] [-B BASE] [-w WORK] [-r N] [-c CPUS] [-l] [CASE|GROUP ...]
  -q        quick: fewer rounds, for a run of all in a few minutes
  -b BIN    directory of the programs to measure (or BIN=...; default: the
            source tree built into build/bench)
  -B BASE   a second build (or BASE=...) run beside BIN in the same rounds:
            each of our programs is also given as a ratio to its BASE twin
  -w WORK   where inputs and outputs go (or BENCH_WORK=...; default /dev/shm)
  -r N      rounds of every case (overrides the defaults and -q)
  -c CPUS   run every timed program on these CPUs (taskset -c CPUS); "all"
            leaves them unpinned (default: the least busy CPU at the start,
            which keeps the spread of the rounds small on a shared machine)
  -l        list the cases
Groups: kestro, fennik, converters, start; with none given, all cases run.
Every ratio is taken against a floor of the bench's own where the case has
one (bench/layoutfloor.c for kestro, bench/shiftfloor.c for fennik, marlok
and turven, bench/localefloor.c for every start, with bench/cxxfloor.cc,
the same in C++ of the release build's flags, as a figure); the outside
programs' ratios are shown as figures beside it.
Exit status 0 when every target is met, 1 when one is missed.
"""
import argparse
import glob
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The programs of the set: each has its section-1 man page, man/NAME.1.
TOOLS = sorted(os.path.basename(p)[:-len(".1")] for p in glob.glob(os.path.join(ROOT, "man", "*.1")))
MB = 1000 * 1000
BASE_SUFFIX = " (base)"
BASE = "base"  # the target of a ratio to the base build: none, a figure of its own kind

IMAGE = 683 * 256
# The flags of a Release build of the top CMakeLists.txt (CMake's -O3
# -DNDEBUG, then its hardening and the C++ runtime linked in): kept equal.
RELEASE_FLAGS = ["-O3", "-DNDEBUG", "-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-ffunction-sections",
                 "-fdata-sections", "-static-libstdc++", "-static-libgcc", "-Wl,--gc-sections", "-Wl,-z,relro",
                 "-Wl,-z,now"]
BLOCKS, BLOCKDATA, ENTRIES = 664, 254, 144


class Bench:
    def __init__(self, args):
        self.quick = args.quick
        self.rounds_override = args.rounds
        self.cpus = args.cpus or str(least_busy_cpu())
        self.pin = [] if self.cpus == "all" else ["taskset", "-c", self.cpus]
        self.given = args.bin or os.environ.get("BIN")
        self.bin = self.find_bin(self.given)
        base = args.base or os.environ.get("BASE")
        self.base = self.find_bin(base) if base else None
        where = args.work or os.environ.get("BENCH_WORK")
        if not where:
            where = "/dev/shm" if os.access("/dev/shm", os.W_OK) else tempfile.gettempdir()
        self.work = tempfile.mkdtemp(prefix="c64bench.", dir=where)
        self.tmpfs = fs_type(self.work) == "tmpfs"
        self.tools = os.path.join(self.work, "tools")
        os.mkdir(self.tools)
        for tool in ("runone", "layoutfloor", "iofloor", "shiftfloor", "localefloor", "plainfloor"):
            subprocess.run(["cc", "-O2", "-o", os.path.join(self.tools, tool),
                            os.path.join(HERE, tool + ".c")], check=True)
        # The C++ runtime floor, built as the top CMakeLists.txt builds a
        # shipped tool (its Release flags and hardening).
        subprocess.run(["c++", "-std=c++20"] + RELEASE_FLAGS + ["-o", os.path.join(self.tools, "cxxfloor"),
                                                               os.path.join(HERE, "cxxfloor.cc")], check=True)
        self.results = []  # (case, label, value, op, target, unit, met); met None: a figure
        self.fennik_rss = {}  # megabytes of the archive -> KiB

    @staticmethod
    def find_bin(given):
        if given:
            path = os.path.abspath(given)
        else:
            build = os.path.join(ROOT, "build", "bench")
            for step in (["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DC64_TESTS=OFF"],
                         ["cmake", "--build", build, "-j8"]):
                subprocess.run(step, check=True, stdout=subprocess.DEVNULL)
            path = os.path.join(build, "bin")
        for tool in TOOLS:
            if not os.access(os.path.join(path, tool), os.X_OK):
                sys.exit("bench: no program %s in %s" % (tool, path))
        return path

    def prog(self, name):
        return os.path.join(self.bin, name)

    def tool(self, name):
        return os.path.join(self.tools, name)

    def rounds(self, full, quick):
        return self.rounds_override or (quick if self.quick else full)

    def cleanup(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def room(self, need, what):
        """True when NEED bytes fit the work directory; otherwise says so."""
        free = shutil.disk_usage(self.work).free
        if self.tmpfs:
            free = min(free, mem_available())
        if free >= need * 1.1:
            return True
        print("  SKIPPED %s: needs %.1f GB in %s, %.1f GB free" % (what, need / 1e9, self.work, free / 1e9))
        self.results.append((what, "skipped (no room)", None, None, None, "", None))
        return False

    def settle(self):
        # Outside the memory file system, write-back of one run must not fall
        # into the next.
        if not self.tmpfs:
            os.sync()

    def run(self, argv, cwd, stdin=None, out=os.devnull, repeat=1, each_dir=None):
        """Wall time (s), peak RSS (KiB) and exit status of one run (of
        REPEAT runs one after the other, their time together). Each "{}" in
        ARGV and EACH_DIR is the run's number; with EACH_DIR (relative to
        CWD) every run starts in a directory of its own."""
        count = ["-n", str(repeat)] if repeat > 1 else []
        if each_dir:
            count += ["-d", each_dir]
        r = subprocess.run(self.pin + [self.tool("runone")] + count + [stdin or os.devnull, out] + argv,
                           cwd=cwd, stdout=subprocess.PIPE, check=True)
        ns, rss, rc = map(int, r.stdout.split())
        return ns / 1e9, rss, rc

    def gnu_rss(self, argv, cwd, stdin=None, clean=None):
        """Peak resident memory (KiB) of one run, as GNU time reports it."""
        if clean:
            clean()
        log = os.path.join(self.work, "time.txt")
        with open(stdin or os.devnull, "rb") as f:
            subprocess.run(["/usr/bin/time", "-v", "-o", log] + argv, cwd=cwd, stdin=f,
                           stdout=subprocess.DEVNULL, check=True)
        for line in open(log):
            if "Maximum resident set size" in line:
                kb = int(line.split(":")[1])
        if clean:
            clean()
        return kb

    def interleave(self, progs, runs):
        """Runs every program RUNS times, in rotating order; each run's outputs
        are removed before and after it. Returns name -> list of seconds, in
        round order. With a base build, each of our programs has its twin
        from there in the same rounds."""
        if self.base:
            ours = [p for p in progs if os.path.dirname(p["argv"][0]) == self.bin]
            progs = progs + [dict(p, name=p["name"] + BASE_SUFFIX,
                                  argv=[os.path.join(self.base, os.path.basename(p["argv"][0]))] + p["argv"][1:])
                             for p in ours]
        times = {p["name"]: [] for p in progs}
        for i in range(runs):
            k = i % len(progs)
            for p in progs[k:] + progs[:k]:
                p["clean"]()
                self.settle()
                t, _, rc = self.run(p["argv"], p["cwd"], p.get("stdin"), repeat=p.get("repeat", 1),
                                    each_dir=p.get("each_dir"))
                if rc != 0:
                    sys.exit("bench: %s exit status %d" % (p["name"], rc))
                times[p["name"]].append(t)
                p["clean"]()
        return times

    def report(self, case, times, ratios, rss=(), per_run=1):
        """Prints the median times (of one run, where a round runs a program
        PER_RUN times), then each ratio (median of the per-round ratios, with
        their min and max) against its target; a ratio without one is a
        figure."""
        for name, ts in times.items():
            print("  %-22s median %8.3f ms   (%.3f to %.3f)" %
                  (name, statistics.median(ts) * 1e3 / per_run, min(ts) * 1e3 / per_run, max(ts) * 1e3 / per_run))
        ratios = list(ratios) + [(a[:-len(BASE_SUFFIX)], a, BASE) for a in times if a.endswith(BASE_SUFFIX)]
        for a, b, target in ratios:
            per_round = [x / y for x, y in zip(times[a], times[b])]
            r = statistics.median(per_round)
            spread = "%d rounds, min %.3f median %.3f max %.3f" % (len(per_round), min(per_round), r, max(per_round))
            self.verdict(case, "%s / %s" % (a, b), r, "<=", target, " x", spread)
        for label, kb, target_mb in rss:
            self.verdict(case, label + " peak RSS", kb / 1024, "<", target_mb, " MB", "GNU time")

    def verdict(self, case, label, value, op, target, unit, note):
        if target is None or target is BASE:
            kind = "figure" if target is None else "against the base build"
            print("  %-40s %6.3f%s  (%s; %s)" % (label, value, unit, kind, note))
            self.results.append((case, label, value, None, kind, unit, None))
            return
        met = value <= target if op == "<=" else value < target
        print("  %-40s %6.3f%s  target %s %g%s: %s   (%s)" %
              (label, value, unit, op, target, unit, "met" if met else "MISSED", note))
        self.results.append((case, label, value, op, target, unit, met))

    def summary(self, commit):
        rounds = self.rounds_override or ("quick" if self.quick else "full")
        print("\nSummary (programs: %s; %s rounds)" % (commit, rounds))
        missed = 0
        for case, label, value, op, target, unit, met in self.results:
            if value is None:
                print("  %-18s %s" % (case, label))
                continue
            if met is None:
                print("  %-18s %-40s %6.3f%s  (%s)" % (case, label, value, unit, target))
                continue
            print("  %-18s %-40s %6.3f%s  target %s %g%s  %s" %
                  (case, label, value, unit, op, target, unit, "met" if met else "MISSED"))
            missed += not met
        print("  %d of %d targets missed" % (missed, sum(1 for r in self.results if r[6] is not None)))
        return missed


def fs_type(path):
    r = subprocess.run(["stat", "-f", "-c", "%T", path], stdout=subprocess.PIPE, text=True)
    return r.stdout.strip()


def least_busy_cpu():
    """The allowed CPU with the most idle time over half a second."""
    def idle():
        found = {}
        for line in open("/proc/stat"):
            f = line.split()
            if f[0].startswith("cpu") and f[0] != "cpu":
                found[int(f[0][3:])] = int(f[4]) + int(f[5])
        return found
    before = idle()
    time.sleep(0.5)
    after = idle()
    allowed = os.sched_getaffinity(0)
    return max(allowed, key=lambda c: after.get(c, 0) - before.get(c, 0))


def mem_available():
    for line in open("/proc/meminfo"):
        if line.startswith("MemAvailable:"):
            return int(line.split()[1]) * 1024
    return 1 << 62


def remover(*patterns):
    def clean():
        for pattern in patterns:
            for path in glob.glob(pattern):
                if os.path.isdir(path):
                    shutil.rmtree(path)
                else:
                    os.unlink(path)
    return clean


class Pool:
    """Random bytes for generated files, cut from one pool at random places:
    as incompressible as fresh random bytes, and quick to make."""

    def __init__(self, rng, size=4 << 20):
        self.rng = rng
        self.data = rng.randbytes(size)

    def take(self, n):
        at = self.rng.randrange(0, len(self.data) - n + 1)
        return self.data[at:at + n]


# kestro ---------------------------------------------------------------------

def make_collection(work, name, sizes, dos_name, line):
    """Files of SIZES under WORK/NAME, named dos_name(i), and the name list
    WORK/NAME/NAME.LST of line(i, file) entries. Returns the files' paths
    relative to WORK."""
    d = os.path.join(work, name)
    os.mkdir(d)
    pool = Pool(random.Random(len(sizes)))
    files = []
    for i, size in enumerate(sizes, 1):
        file = dos_name(i)
        with open(os.path.join(d, file), "wb") as f:
            f.write(pool.take(size))
        files.append(os.path.join(name, file))
    write_list(work, name, [line(i, dos_name(i)) for i in range(1, len(sizes) + 1)])
    return files


def write_list(work, name, lines):
    with open(os.path.join(work, name, name + ".LST"), "w", newline="") as f:
        f.writelines(l + "\r\n" for l in lines)


def image_starts(sizes):
    """Where each image begins (an index into SIZES), by kestro's rollover: a
    file that does not fit, or a full directory."""
    starts, free, entries = [0], BLOCKS, 0
    for i, size in enumerate(sizes):
        if free * BLOCKDATA < size or entries == ENTRIES:
            starts.append(i)
            free, entries = BLOCKS, 0
        free -= max(1, -(-size // BLOCKDATA))
        entries += 1
    return starts


def expected_images(sizes):
    return len(image_starts(sizes))


def check_images(pattern, want, who):
    files = glob.glob(pattern)
    bad = [f for f in files if os.path.getsize(f) != IMAGE]
    if bad:
        sys.exit("bench: %s wrote %s of %d bytes" % (who, bad[0], os.path.getsize(bad[0])))
    if want is not None and len(files) != want:
        sys.exit("bench: %s wrote %d images, %d expected" % (who, len(files), want))
    return len(files)


def check_floor_image(b, image, files):
    """The floor's first image read back by cbmconvert holds the bytes of its
    files: the floor does the work it claims."""
    out = os.path.join(b.work, "readback")
    os.mkdir(out)
    subprocess.run(["cbmconvert", "-v0", "-N", "-d", image], cwd=out, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got = sorted(open(os.path.join(out, f), "rb").read() for f in os.listdir(out))
    shutil.rmtree(out)
    want = sorted(open(os.path.join(b.work, f), "rb").read() for f in files)
    if got != want:
        sys.exit("bench: the layout floor's image does not read back as its files")


def sizes_of(count, low, high, seed):
    rng = random.Random(seed)
    return [rng.randint(low, high) for _ in range(count)]


def kestro_against_floor(b, case, count, low, high, with_cbm, target, full, quick):
    """kestro against the layout-keeping floor (and cbmconvert) on COUNT
    files of LOW to HIGH bytes."""
    sizes = sizes_of(count, low, high, count)
    starts = image_starts(sizes)
    want = len(starts)
    print("\n%s: kestro on %d files of %d to %d bytes (%.1f MB), %d images" %
          (case, count, low, high, sum(sizes) / MB, want))
    if not b.room(sum(sizes) + 3 * want * IMAGE, case):
        return
    name = "K%d" % count
    files = make_collection(b.work, name, sizes, lambda i: "F%05d.PRG" % i,
                            lambda i, f: '"GAME NR. %05d","%s"' % (i, f))
    w = b.work
    progs = [
        dict(name="kestro", argv=[b.prog("kestro"), name], images=os.path.join(w, name, "*.D64")),
        dict(name="layout floor", argv=[b.tool("layoutfloor"), "FLOOR"] + files,
             images=os.path.join(w, "FLOOR_*.D64")),
        dict(name="I/O floor", argv=[b.tool("iofloor"), "IO", str(want)] + files,
             images=os.path.join(w, "IO_*.D64")),
        dict(name="reserving floor", argv=[b.tool("layoutfloor"), "-r", "RESERVE"] + files,
             images=os.path.join(w, "RESERVE_*.D64")),
    ]
    if with_cbm:
        progs.append(dict(name="cbmconvert", argv=["cbmconvert", "-v0", "-i1", "-D4", name + "_0001.d64", "-n"] + files,
                          images=os.path.join(w, "*.d64")))
    for p in progs:
        p["cwd"], p["clean"] = w, remover(p["images"])
    # One checked run of each, which also warms the cache.
    for p in progs:
        p["clean"]()
        _, _, rc = b.run(p["argv"], w)
        if rc != 0:
            sys.exit("bench: %s exit status %d" % (p["name"], rc))
        made = check_images(p["images"], want if p["name"] != "cbmconvert" else None, p["name"])
        if p["name"] == "cbmconvert":
            print("  (cbmconvert writes %d images: it does less, no rollover at %d entries)" % (made, ENTRIES))
        if p["name"] == "layout floor":
            check_floor_image(b, os.path.join(w, "FLOOR_1.D64"), files[:(starts + [count])[1]])
        p["clean"]()
    times = b.interleave(progs, b.rounds(full, quick))
    ratios = [("kestro", "layout floor", target), ("kestro", "reserving floor", None),
              ("reserving floor", "layout floor", None)]
    if with_cbm:
        ratios += [("kestro", "cbmconvert", None), ("layout floor", "cbmconvert", None)]
    b.report(case, times, ratios)
    print("  (I/O floor: every input read once, whole images written, no layout; reserving floor: the layout"
          " floor with each image's room reserved first, as kestro does; both for information)")
    shutil.rmtree(os.path.join(w, name))


def kestro_wrong_case(b, case, count, full, quick):
    """A list whose DOS names differ in letter case from the files, against
    the same list in exact case."""
    sizes = sizes_of(count, 1, 2000, count)
    want = expected_images(sizes)
    print("\n%s: kestro on %d files of 1 to 2,000 bytes, list in wrong case (\"N1\",\"f00001\" for F00001)"
          " against exact case" % (case, count))
    if not b.room(2 * sum(sizes) + 2 * want * IMAGE, case):
        return
    w = b.work
    make_collection(w, "WRONG", sizes, lambda i: "F%05d" % i, lambda i, f: '"N%d","%s"' % (i, f.lower()))
    os.mkdir(os.path.join(w, "EXACT"))
    for i in range(1, count + 1):
        os.link(os.path.join(w, "WRONG", "F%05d" % i), os.path.join(w, "EXACT", "F%05d" % i))
    write_list(w, "EXACT", ['"N%d","F%05d"' % (i, i) for i in range(1, count + 1)])
    progs = [dict(name=d.lower() + " case", argv=[b.prog("kestro"), d], cwd=w,
                  clean=remover(os.path.join(w, d, "*.D64"))) for d in ("WRONG", "EXACT")]
    for p, d in zip(progs, ("WRONG", "EXACT")):
        p["clean"]()
        _, _, rc = b.run(p["argv"], w)
        if rc != 0:
            sys.exit("bench: kestro on %s exit status %d" % (d, rc))
        check_images(os.path.join(w, d, "*.D64"), want, "kestro")
    bam = 357 * 256  # 18/0, which holds the disk name
    def without_name(path):
        data = open(path, "rb").read()
        return data[:bam] + data[bam + 256:]
    same = [without_name(f) == without_name(f.replace("WRONG", "EXACT"))
            for f in glob.glob(os.path.join(w, "WRONG", "*.D64"))]
    if not all(same):
        sys.exit("bench: the wrong-case list made other images than the exact one")
    progs[0]["clean"]()
    progs[1]["clean"]()
    b.report(case, b.interleave(progs, b.rounds(full, quick)), [("wrong case", "exact case", 1.1)])
    shutil.rmtree(os.path.join(w, "WRONG"))
    shutil.rmtree(os.path.join(w, "EXACT"))


def kestro_memory(b, case, counts):
    """kestro's peak resident memory at a small and a large collection."""
    print("\n%s: kestro's peak RSS (GNU time) on %s files of 200 to 40,000 bytes" %
          (case, " and ".join("{:,}".format(c) for c in counts)))
    found = []
    for count in counts:
        sizes = sizes_of(count, 200, 40000, count)
        if not b.room(sum(sizes) + expected_images(sizes) * IMAGE, case):
            return
        name = "M%d" % count
        make_collection(b.work, name, sizes, lambda i: "F%05d.PRG" % i,
                        lambda i, f: '"GAME NR. %05d","%s"' % (i, f))
        clean = remover(os.path.join(b.work, name, "*.D64"))
        kb = b.gnu_rss([b.prog("kestro"), name], b.work, clean=clean)
        print("  %7s files: %.2f MB" % ("{:,}".format(count), kb / 1024))
        found.append((count, kb))
        shutil.rmtree(os.path.join(b.work, name))
    count, kb = found[-1]
    b.verdict(case, "kestro at {:,} files peak RSS".format(count), kb / 1024, "<", 4, " MB", "GNU time")


STARTS = 20  # starts of a program in one round: one start is a millisecond


def numbered_copies(w, name, files, count):
    """COUNT copies NAME1 ... of the collection W/NAME (hard links, each
    with its list named after its directory): one for each start of a
    round, so that each starts as the first."""
    lst = open(os.path.join(w, name, name + ".LST"), "rb").read()
    for k in range(1, count + 1):
        d = os.path.join(w, "%s%d" % (name, k))
        os.mkdir(d)
        for f in files:
            os.link(os.path.join(w, f), os.path.join(d, os.path.basename(f)))
        with open(os.path.join(d, "%s%d.LST" % (name, k)), "wb") as f:
            f.write(lst)


LOCALE_FLOOR, PLAIN_FLOOR = "C locale floor", "C floor without locale"


def locale_floors(b, w):
    """The C locale floor and the plain C floor, run in a case's rounds: their
    difference is what taking the locale's character type costs a start."""
    nothing = lambda: None
    return [dict(name=LOCALE_FLOOR, argv=[b.tool("localefloor")], cwd=w, clean=nothing, repeat=STARTS),
            dict(name=PLAIN_FLOOR, argv=[b.tool("plainfloor")], cwd=w, clean=nothing, repeat=STARTS)]


def report_locale_paid(b, case, times, ours, peer, target):
    """OURS against PEER given the locale's start (LOCALE_FLOOR minus
    PLAIN_FLOOR, in the same round), which a tool that shows text by the
    locale must pay and a peer that does not take the locale saves: the
    median of the per-round ratios, against TARGET."""
    per_round = [o / (p + lf - pf) for o, p, lf, pf in
                 zip(times[ours], times[peer], times[LOCALE_FLOOR], times[PLAIN_FLOOR])]
    r = statistics.median(per_round)
    b.verdict(case, "%s / %s + the locale's start" % (ours, peer), r, "<=", target, " x",
              "%d rounds, min %.3f median %.3f max %.3f" % (len(per_round), min(per_round), r, max(per_round)))


def kestro_one_disk(b, case, full, quick):
    """kestro on one disk of 20 files, one process per disk, against
    cbmconvert -D4 of the same files (and the layout floor as a figure)."""
    w = b.work
    sizes = sizes_of(20, 200, 8000, 20)
    print("\n%s: kestro on one disk of 20 files of 200 to 8,000 bytes (%d starts a round, each into a collection of"
          " its own), against cbmconvert -D4 of the same files, LANG=C.UTF-8" % (case, STARTS))
    if expected_images(sizes) != 1:
        sys.exit("bench: the one-disk case does not fit one disk")
    files = make_collection(w, "ONE", sizes, lambda i: "F%05d.PRG" % i, lambda i, f: '"GAME NR. %05d","%s"' % (i, f))
    numbered_copies(w, "ONE", files, STARTS)
    each = [os.path.join("ONE{}", os.path.basename(f)) for f in files]
    progs = [
        dict(name="kestro", argv=[b.prog("kestro"), "ONE{}"], images=os.path.join(w, "ONE*", "*.D64")),
        dict(name="cbmconvert -D4", argv=["cbmconvert", "-v0", "-i1", "-D4", "CBM{}_0001.d64", "-n"] + each,
             images=os.path.join(w, "CBM*.d64")),
        dict(name="layout floor", argv=[b.tool("layoutfloor"), "FLOOR{}"] + each,
             images=os.path.join(w, "FLOOR*_1.D64")),
        dict(name="reserving floor", argv=[b.tool("layoutfloor"), "-r", "RESERVE{}"] + each,
             images=os.path.join(w, "RESERVE*_1.D64")),
    ]
    with Locale():
        for p in progs:
            p.update(cwd=w, clean=remover(p["images"]), repeat=STARTS)
            p["clean"]()
            _, _, rc = b.run(p["argv"], w, repeat=STARTS)
            if rc != 0:
                sys.exit("bench: %s exit status %d" % (p["name"], rc))
            check_images(p["images"], STARTS, p["name"])
            p["clean"]()
        times = b.interleave(progs + locale_floors(b, w), b.rounds(full, quick))
    # cbmconvert takes no locale: against it alone, a figure (the target lies
    # below the floor of a tool that shows text by the locale).
    b.report(case, times, [("kestro", "cbmconvert -D4", None), ("kestro", "reserving floor", None),
                           ("kestro", "layout floor", None), ("reserving floor", "cbmconvert -D4", None),
                           ("layout floor", "cbmconvert -D4", None), (LOCALE_FLOOR, PLAIN_FLOOR, None)],
             per_run=STARTS)
    report_locale_paid(b, case, times, "kestro", "cbmconvert -D4", 1.0)
    for k in [""] + [str(k) for k in range(1, STARTS + 1)]:
        shutil.rmtree(os.path.join(w, "ONE" + k))


def kestro_growth(b, case, counts, full, quick):
    """kestro on growing collections of small files (the cost of a file, not
    of its bytes), in the same rounds: the time a file at each count against
    the count before, and the peak RSS at each; at the largest count also a
    list in the wrong case, whose lookups build a table of the directory's
    names."""
    print("\n%s: kestro on %s files of 1 to 1,016 bytes, 144 to an image, in the same rounds" %
          (case, ", ".join("{:,}".format(c) for c in counts)))
    w = b.work
    sizes = {c: sizes_of(c, 1, 4 * BLOCKDATA, c) for c in counts}
    need = sum(4096 * c + 2 * expected_images(sizes[c]) * IMAGE for c in counts)
    if not b.room(need, case):
        return
    progs = []
    for c in counts:
        name = "G%d" % c
        make_collection(w, name, sizes[c], lambda i: "F%06d.PRG" % i, lambda i, f: '"GAME NR. %06d","%s"' % (i, f))
        progs.append(dict(name="kestro, %d files" % c, argv=[b.prog("kestro"), name], cwd=w,
                          clean=remover(os.path.join(w, name, "*.D64"))))
    for p, c in zip(progs, counts):
        p["clean"]()
        _, _, rc = b.run(p["argv"], w)
        if rc != 0:
            sys.exit("bench: %s exit status %d" % (p["name"], rc))
        check_images(os.path.join(w, "G%d" % c, "*.D64"), expected_images(sizes[c]), "kestro")
        p["clean"]()
    times = b.interleave(progs, b.rounds(full, quick))
    b.report(case, times, [])
    builds = [""] + ([BASE_SUFFIX] if b.base else [])
    for small, large in zip(counts, counts[1:]):
        for build in builds:
            a, z = "kestro, %d files%s" % (large, build), "kestro, %d files%s" % (small, build)
            per_round = [(x / large) / (y / small) for x, y in zip(times[a], times[z])]
            # The cost of the files added, apart from the start and what a
            # run does once.
            added = [(x - y) / (large - small) * 1e6 for x, y in zip(times[a], times[z])]
            target = 1.1 if large == counts[-1] and not build else None
            spread = "%d rounds, min %.3f max %.3f; %.2f us a file added" % (
                len(per_round), min(per_round), max(per_round), statistics.median(added))
            b.verdict(case, "time a file at %d / at %d%s" % (large, small, build), statistics.median(per_round),
                      "<=", target, " x", spread)
    rss = {}
    for p, c in zip(progs, counts):
        rss[c] = b.gnu_rss(p["argv"], w, clean=p["clean"])
        print("  %7s files: peak RSS %.2f MB" % ("{:,}".format(c), rss[c] / 1024))
    largest = counts[-1]
    b.verdict(case, "kestro at {:,} files peak RSS".format(largest), rss[largest] / 1024, "<", 4, " MB", "GNU time")
    b.verdict(case, "RSS growth from {:,} to {:,}".format(counts[0], largest), (rss[largest] - rss[counts[0]]) / 1024,
              "<=", 0.25, " MB", "GNU time")
    # The same files under a list that names them in lower case.
    wrong = "WRONG"
    os.mkdir(os.path.join(w, wrong))
    for i in range(1, largest + 1):
        os.link(os.path.join(w, "G%d" % largest, "F%06d.PRG" % i), os.path.join(w, wrong, "F%06d.PRG" % i))
    write_list(w, wrong, ['"GAME NR. %06d","f%06d.prg"' % (i, i) for i in range(1, largest + 1)])
    kb = b.gnu_rss([b.prog("kestro"), wrong], w, clean=remover(os.path.join(w, wrong, "*.D64")))
    b.verdict(case, "wrong case at {:,}: peak RSS".format(largest), kb / 1024, "<", None, " MB",
              "the folded names' table, %.1f bytes a file beyond the exact list" % ((kb - rss[largest]) * 1024 / largest))
    for c in counts:
        shutil.rmtree(os.path.join(w, "G%d" % c))
    shutil.rmtree(os.path.join(w, wrong))


# fennik ---------------------------------------------------------------------

def lha_archive(work, path, members, size, seed, prefix="GAME"):
    """A stored level-0 archive made by lha (jlha-utils) of MEMBERS random
    members of SIZE bytes named PREFIX0000 ... Returns the member names."""
    d = tempfile.mkdtemp(dir=work)
    pool = Pool(random.Random(seed))
    names = ["%s%04d" % (prefix, i) if members <= 10000 else "%s%06d" % (prefix, i) for i in range(members)]
    for n in names:
        with open(os.path.join(d, n), "wb") as f:
            f.write(pool.take(size))
    # Many names go in batches: the first creates the archive, the rest add.
    batch = 20000
    for k in range(0, members, batch):
        subprocess.run(["lha", ("c" if k == 0 else "a") + "0zq", path] + names[k:k + batch],
                       cwd=d, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(d)
    return names


def renamed_size(size, names):
    """The copy's length: every member name replaced by its running number."""
    return size + sum(len(str(k)) - len(n) for k, n in enumerate(names, 1))


def check_fennik(w, stem, names, source_size):
    lst = os.path.join(w, stem, stem + ".lst")
    lines = open(lst, "rb").read().count(b"\r\n")
    if lines != len(names):
        sys.exit("bench: fennik listed %d of %d members" % (lines, len(names)))
    got = os.path.getsize(os.path.join(w, stem, stem + ".LZH"))
    if got != renamed_size(source_size, names):
        sys.exit("bench: fennik wrote a copy of %d bytes, %d expected" % (got, renamed_size(source_size, names)))


def fennik_progs(b, pairs):
    """fennik on each archive of PAIRS (label, stem), and cp of the first."""
    w = b.work
    progs = []
    for label, stem in pairs:
        progs.append(dict(name=label, argv=[b.prog("fennik"), stem + ".LZH"], cwd=w,
                          clean=remover(os.path.join(w, stem))))
    return progs


def cp_prog(w, label, source):
    return dict(name=label, argv=["cp", source, "copy.out"], cwd=w, clean=remover(os.path.join(w, "copy.out")))


def shift_prog(b, label, shift, source):
    """The shifted read/write floor of a copy of SOURCE, its bytes SHIFT
    places from where they lie there."""
    return dict(name=label, argv=[b.tool("shiftfloor"), str(shift), source, "shifted.out"], cwd=b.work,
                clean=remover(os.path.join(b.work, "shifted.out")))


def fennik_against_floor(b, case, megabytes, target, full, quick):
    """fennik on an archive of stored 40 KB members against the shifted
    read/write floor of it (and cp)."""
    w = b.work
    member = 40 * 1024
    stem = "A%d" % megabytes
    print("\n%s: fennik on a %d MB archive of stored level-0 members of 40 KB, against the shifted floor" %
          (case, megabytes))
    if megabytes > 200:
        # 10 x the 200 MB archive's members, one after the other: lha would
        # first need all the members on disk.
        if not b.room(3 * megabytes * MB, case):
            return
        names = lha_archive(w, os.path.join(w, "PART.LZH"), 200 * MB // member, member, 200)
        part = open(os.path.join(w, "PART.LZH"), "rb").read()[:-1]  # without its end byte
        with open(os.path.join(w, stem + ".LZH"), "wb") as f:
            for _ in range(megabytes // 200):
                f.write(part)
            f.write(b"\0")
        os.unlink(os.path.join(w, "PART.LZH"))
        names = names * (megabytes // 200)
    else:
        if not b.room(4 * megabytes * MB, case):
            return
        names = lha_archive(w, os.path.join(w, stem + ".LZH"), megabytes * MB // member, member, megabytes)
    source = stem + ".LZH"
    size = os.path.getsize(os.path.join(w, source))
    progs = [fennik_progs(b, [("fennik", stem)])[0], shift_prog(b, "shifted floor", 2, source),
             cp_prog(w, "cp", source)]
    subprocess.run(["cat", source], cwd=w, stdout=subprocess.DEVNULL, check=True)
    progs[0]["clean"]()
    _, _, rc = b.run(progs[0]["argv"], w)
    if rc != 0:
        sys.exit("bench: fennik exit status %d" % rc)
    check_fennik(w, stem, names, size)
    progs[0]["clean"]()
    times = b.interleave(progs, b.rounds(full, quick))
    kb = b.gnu_rss(progs[0]["argv"], w, clean=progs[0]["clean"])
    b.report(case, times, [("fennik", "shifted floor", target), ("fennik", "cp", None), ("shifted floor", "cp", None)],
             [("fennik", kb, 4)])
    b.fennik_rss[megabytes] = kb
    smallest = min(b.fennik_rss)
    if megabytes > smallest:
        # Page-granular noise allowed, not growth with the archive.
        b.verdict(case, "fennik RSS growth from %d MB" % smallest, (kb - b.fennik_rss[smallest]) / 1024,
                  "<=", 0.25, " MB", "GNU time")
    os.unlink(os.path.join(w, source))


def fennik_tiny(b, case, full, quick):
    w = b.work
    members = 100000
    print("\n%s: fennik on %d stored members of 100 bytes, against cp" % (case, members))
    if not b.room(100 * MB, case):
        return
    names = lha_archive(w, os.path.join(w, "TINY.LZH"), members, 100, 7, prefix="T")
    size = os.path.getsize(os.path.join(w, "TINY.LZH"))
    print("  (archive of %.1f MB)" % (size / MB))
    progs = [fennik_progs(b, [("fennik", "TINY")])[0], cp_prog(w, "cp", "TINY.LZH"),
             shift_prog(b, "shifted floor", 2, "TINY.LZH")]
    progs[0]["clean"]()
    _, _, rc = b.run(progs[0]["argv"], w)
    if rc != 0:
        sys.exit("bench: fennik exit status %d" % rc)
    check_fennik(w, "TINY", names, size)
    progs[0]["clean"]()
    times = b.interleave(progs, b.rounds(full, quick))
    kb = b.gnu_rss(progs[0]["argv"], w, clean=progs[0]["clean"])
    b.report(case, times, [("fennik", "cp", 1.4), ("fennik", "shifted floor", None), ("shifted floor", "cp", None)],
             [("fennik", kb, 4)])
    os.unlink(os.path.join(w, "TINY.LZH"))


def fennik_zeros(b, case, full, quick):
    """100 MB of zero bytes in front of a small archive (a stub, padding)
    against the same amount of random bytes there."""
    w = b.work
    stub = 100 * MB
    print("\n%s: fennik on 100 MB of zero bytes before 16 members, against 100 MB of random bytes" % case)
    if not b.room(5 * stub, case):
        return
    names = lha_archive(w, os.path.join(w, "SMALL.LZH"), 16, 4096, 16)
    small = open(os.path.join(w, "SMALL.LZH"), "rb").read()
    pool = Pool(random.Random(100))
    with open(os.path.join(w, "ZEROS.LZH"), "wb") as f:
        f.write(bytes(stub))
        f.write(small)
    with open(os.path.join(w, "RANDOM.LZH"), "wb") as f:
        for _ in range(stub // (1 << 20)):
            f.write(pool.take(1 << 20))
        f.write(pool.take(stub % (1 << 20)))
        f.write(small)
    os.unlink(os.path.join(w, "SMALL.LZH"))
    progs = fennik_progs(b, [("zeros", "ZEROS"), ("random", "RANDOM")])
    for p, stem in zip(progs, ("ZEROS", "RANDOM")):
        p["clean"]()
        _, _, rc = b.run(p["argv"], w)
        if rc != 0:
            sys.exit("bench: fennik exit status %d" % rc)
        check_fennik(w, stem, names, stub + len(small))
        p["clean"]()
    times = b.interleave(progs, b.rounds(full, quick))
    b.report(case, times, [("zeros", "random", 1.5)])
    for stem in ("ZEROS", "RANDOM"):
        os.unlink(os.path.join(w, stem + ".LZH"))


# marlok and turven ----------------------------------------------------------

def converters(b, case, megabytes, full, quick):
    """marlok and turven each against the shifted read/write floor of its
    own copy (two bytes in front, two bytes dropped), and cp of its source."""
    w = b.work
    size = megabytes * MB
    print("\n%s: marlok and turven on %d MB, each against the shifted floor of its own copy" % (case, megabytes))
    if not b.room(4 * size, case):
        return
    pool = Pool(random.Random(megabytes))
    with open(os.path.join(w, "ROM.BIN"), "wb") as f:
        for _ in range(size // (1 << 20)):
            f.write(pool.take(1 << 20))
        f.write(pool.take(size % (1 << 20)))
    with open(os.path.join(w, "yes.txt"), "w") as f:
        f.write("j")
    yes = os.path.join(w, "yes.txt")
    _, _, rc = b.run([b.prog("marlok"), "ROM.BIN", "ROM.PRG", "8000"], w, yes)
    if rc != 0:
        sys.exit("bench: marlok exit status %d" % rc)
    with open(os.path.join(w, "ROM.PRG"), "rb") as f:
        if f.read(2) != b"\x00\x80":
            sys.exit("bench: marlok wrote a wrong load address")
    progs = [
        dict(name="marlok", argv=[b.prog("marlok"), "ROM.BIN", "OUT.PRG", "8000"], cwd=w, stdin=yes,
             clean=remover(os.path.join(w, "OUT.PRG"))),
        dict(name="cp of ROM.BIN", argv=["cp", "ROM.BIN", "OUT.BIN"], cwd=w,
             clean=remover(os.path.join(w, "OUT.BIN"))),
        dict(name="turven", argv=[b.prog("turven"), "ROM.PRG", "BACK.BIN"], cwd=w, stdin=yes,
             clean=remover(os.path.join(w, "BACK.BIN"))),
        dict(name="cp of ROM.PRG", argv=["cp", "ROM.PRG", "OUT.PRG2"], cwd=w,
             clean=remover(os.path.join(w, "OUT.PRG2"))),
        shift_prog(b, "floor +2", 2, "ROM.BIN"),
        shift_prog(b, "floor -2", -2, "ROM.PRG"),
    ]
    progs[2]["clean"]()
    _, _, rc = b.run(progs[2]["argv"], w, yes)
    if rc != 0 or subprocess.run(["cmp", "-s", "ROM.BIN", "BACK.BIN"], cwd=w).returncode != 0:
        sys.exit("bench: turven did not give back the source")
    progs[2]["clean"]()
    times = b.interleave(progs, b.rounds(full, quick))
    rss = [(p["name"], b.gnu_rss(p["argv"], w, p["stdin"], p["clean"]), 4) for p in (progs[0], progs[2])]
    b.report(case, times, [("marlok", "floor +2", 1.05), ("turven", "floor -2", 1.05),
                           ("marlok", "cp of ROM.BIN", None), ("turven", "cp of ROM.PRG", None),
                           ("floor +2", "cp of ROM.BIN", None), ("floor -2", "cp of ROM.PRG", None)], rss)
    for f in ("ROM.BIN", "ROM.PRG", "yes.txt"):
        os.unlink(os.path.join(w, f))


# The start of a program ----------------------------------------------------

class Locale:
    """The environment of a start case: LANG=C.UTF-8 and no other locale
    variable, as in the rows it is measured against."""

    NAMES = ("LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE", "LANG")

    def __enter__(self):
        self.saved = {n: os.environ.pop(n) for n in self.NAMES if n in os.environ}
        os.environ["LANG"] = "C.UTF-8"

    def __exit__(self, *exc):
        os.environ.pop("LANG", None)
        os.environ.update(self.saved)


def one_image(b, name):
    """One kestro image of 40 files in the collection NAME of the work
    folder, for the start cases: its path from there."""
    w = b.work
    sizes = sizes_of(40, 200, 4000, 40)
    make_collection(w, name, sizes, lambda i: "F%05d.PRG" % i, lambda i, f: '"GAME NR. %05d","%s"' % (i, f))
    _, _, rc = b.run([b.prog("kestro"), name], w)
    images = glob.glob(os.path.join(w, name, "*.D64"))
    if rc != 0 or len(images) != 1:
        sys.exit("bench: kestro made %d images of the start case (exit status %d)" % (len(images), rc))
    return os.path.relpath(images[0], w)


def start_d64dir(b, case, full, quick):
    """d64dir on one image per process against cc1541 -U 1 on the same image."""
    w = b.work
    print("\n%s: d64dir on one image (%d starts a round), against cc1541 -U 1 on it, LANG=C.UTF-8" % (case, STARTS))
    if not shutil.which("cc1541"):
        print("  SKIPPED %s: no cc1541" % case)
        b.results.append((case, "skipped (no cc1541)", None, None, None, "", None))
        return
    image = one_image(b, "START")
    nothing = lambda: None
    progs = [dict(name="d64dir", argv=[b.prog("d64dir"), image], cwd=w, clean=nothing, repeat=STARTS),
             dict(name="cc1541 -U 1", argv=["cc1541", "-U", "1", image], cwd=w, clean=nothing, repeat=STARTS)]
    with Locale():
        for p in progs:
            _, _, rc = b.run(p["argv"], w)
            if rc != 0:
                sys.exit("bench: %s exit status %d on a kestro image" % (p["name"], rc))
        times = b.interleave(progs, b.rounds(full, quick))
    b.report(case, times, [("d64dir", "cc1541 -U 1", 1.0)], per_run=STARTS)
    shutil.rmtree(os.path.join(w, "START"))


def fresh_dirs(w, pattern, count):
    """Empties (makes) the directories PATTERN with {} as 1 ... COUNT under W."""
    def clean():
        for k in range(1, count + 1):
            d = os.path.join(w, pattern.replace("{}", str(k)))
            shutil.rmtree(d, ignore_errors=True)
            os.mkdir(d)
    return clean


def file_bytes(d):
    return sorted(open(os.path.join(d, f), "rb").read() for f in os.listdir(d) if not f.endswith(".LST"))


def start_d64dir_x(b, case, full, quick):
    """d64dir -x on one image per process, each into an empty directory of
    its own, against cbmconvert -N -d on the same image in an empty
    directory of its own."""
    w = b.work
    print("\n%s: d64dir -x on one image (%d starts a round, each into an empty directory of its own), against"
          " cbmconvert -N -d, LANG=C.UTF-8" % (case, STARTS))
    image = one_image(b, "XSTART")
    progs = [dict(name="d64dir -x", argv=[b.prog("d64dir"), "-x", "X{}", image], cwd=w,
                  clean=fresh_dirs(w, "X{}", STARTS), repeat=STARTS),
             dict(name="cbmconvert -N -d", argv=["cbmconvert", "-N", "-d", os.path.join("..", image)], cwd=w,
                  each_dir="C{}", clean=fresh_dirs(w, "C{}", STARTS), repeat=STARTS)]
    with Locale():
        for p in progs:
            p["clean"]()
            _, _, rc = b.run(p["argv"], w, repeat=STARTS, each_dir=p.get("each_dir"))
            if rc != 0:
                sys.exit("bench: %s exit status %d on a kestro image" % (p["name"], rc))
        # Both wrote the image's files, each start into its own directory.
        want = sorted(open(os.path.join(w, "XSTART", f), "rb").read() for f in os.listdir(os.path.join(w, "XSTART"))
                      if f.startswith("F"))
        for k in (1, STARTS):
            for d in ("X%d" % k, "C%d" % k):
                if file_bytes(os.path.join(w, d)) != want:
                    sys.exit("bench: %s does not hold the image's files" % d)
        times = b.interleave(progs + locale_floors(b, w), b.rounds(full, quick))
    b.report(case, times, [("d64dir -x", "cbmconvert -N -d", None), (LOCALE_FLOOR, PLAIN_FLOOR, None)],
             per_run=STARTS)
    report_locale_paid(b, case, times, "d64dir -x", "cbmconvert -N -d", 1.0)
    for k in range(1, STARTS + 1):
        shutil.rmtree(os.path.join(w, "X%d" % k))
        shutil.rmtree(os.path.join(w, "C%d" % k))
    shutil.rmtree(os.path.join(w, "XSTART"))


def needed_libraries(program):
    """The shared libraries PROGRAM names beside the C library and the loader."""
    r = subprocess.run(["readelf", "-d", program], stdout=subprocess.PIPE, text=True, check=True)
    names = [line.split("[", 1)[1].split("]", 1)[0] for line in r.stdout.splitlines() if "(NEEDED)" in line]
    return [n for n in names if not n.startswith(("libc.so", "ld-linux"))]


def library_floor(b, libraries):
    """The C locale floor loading LIBRARIES as well: what the dynamic loader
    costs a program that needs them, before any line of its own."""
    path = b.tool("localefloor+" + "+".join(libraries))
    if not os.path.exists(path):
        subprocess.run(["cc", "-O2", "-o", path, os.path.join(HERE, "localefloor.c"), "-Wl,--no-as-needed"]
                       + ["-l:" + n for n in libraries], check=True)
    return path


def start_version(b, case, full, quick):
    """Every tool's --version against the C locale floor; a tool that needs
    a shared library beyond the C library against the floor that loads it
    too, and against the plain floor as a figure."""
    w = b.work
    print("\n%s: every tool's --version (%d starts a round) against the C locale floor, LANG=C.UTF-8" % (case, STARTS))
    nothing = lambda: None
    plain = "C locale floor"
    cxx = "C++ runtime floor"
    progs = [dict(name=plain, argv=[b.tool("localefloor")], cwd=w, clean=nothing, repeat=STARTS),
             dict(name=cxx, argv=[b.tool("cxxfloor")], cwd=w, clean=nothing, repeat=STARTS)]
    progs.append(dict(name=PLAIN_FLOOR, argv=[b.tool("plainfloor")], cwd=w, clean=nothing, repeat=STARTS))
    floors, ratios = {(): plain}, [(cxx, plain, None), (plain, PLAIN_FLOOR, None)]
    for tool in TOOLS:
        libraries = tuple(needed_libraries(b.prog(tool)))
        if libraries not in floors:
            floors[libraries] = "%s + %s" % (plain, " + ".join(n.split(".so")[0] for n in libraries))
            progs.append(dict(name=floors[libraries], argv=[library_floor(b, libraries)], cwd=w, clean=nothing,
                              repeat=STARTS))
        progs.append(dict(name=tool, argv=[b.prog(tool), "--version"], cwd=w, clean=nothing, repeat=STARTS))
        ratios.append((tool, floors[libraries], 1.1))
        ratios.append((tool, cxx, None))
        if libraries:
            ratios.append((tool, plain, None))
    ratios += [(name, plain, None) for key, name in floors.items() if key]
    with Locale():
        times = b.interleave(progs, b.rounds(full, quick))
    b.report(case, times, ratios, per_run=STARTS)


# (name, group, function): rounds are given as (full, quick)
CASES = [
    ("kestro-2000", "kestro", lambda b, c: kestro_against_floor(b, c, 2000, 200, 40000, True, 1.05, 21, 9)),
    ("kestro-20000", "kestro", lambda b, c: kestro_against_floor(b, c, 20000, 200, 40000, True, 1.05, 11, 9)),
    ("kestro-tiny", "kestro", lambda b, c: kestro_against_floor(b, c, 14400, 1, 4 * BLOCKDATA, False, 1.05, 15, 9)),
    ("kestro-case-4000", "kestro", lambda b, c: kestro_wrong_case(b, c, 4000, 15, 9)),
    ("kestro-case-8000", "kestro", lambda b, c: kestro_wrong_case(b, c, 8000, 11, 9)),
    ("kestro-rss", "kestro", lambda b, c: kestro_memory(b, c, [2000, 100000])),
    ("kestro-one-disk", "kestro", lambda b, c: kestro_one_disk(b, c, 21, 9)),
    ("kestro-growth", "kestro", lambda b, c: kestro_growth(b, c, (1000, 10000, 100000), 11, 9)),
    ("fennik-20mb", "fennik", lambda b, c: fennik_against_floor(b, c, 20, None, 21, 9)),
    ("fennik-200mb", "fennik", lambda b, c: fennik_against_floor(b, c, 200, 1.05, 15, 9)),
    ("fennik-2gb", "fennik", lambda b, c: fennik_against_floor(b, c, 2000, None, 9, 9)),
    ("fennik-tiny", "fennik", lambda b, c: fennik_tiny(b, c, 21, 9)),
    ("fennik-zeros", "fennik", lambda b, c: fennik_zeros(b, c, 15, 9)),
    ("converters-100mb", "converters", lambda b, c: converters(b, c, 100, 21, 9)),
    ("converters-1gb", "converters", lambda b, c: converters(b, c, 1000, 9, 9)),
    ("start-d64dir", "start", lambda b, c: start_d64dir(b, c, 21, 9)),
    ("start-d64dir-x", "start", lambda b, c: start_d64dir_x(b, c, 21, 9)),
    ("start-version", "start", lambda b, c: start_version(b, c, 21, 9)),
]


def main():
    ap = argparse.ArgumentParser(usage="bench/all.sh [-q] [-b BIN] [-B BASE] [-w WORK] [-r N] [-c CPUS] [-l] [CASE|GROUP ...]")
    ap.add_argument("-q", "--quick", action="store_true")
    ap.add_argument("-b", "--bin")
    ap.add_argument("-B", "--base")
    ap.add_argument("-w", "--work")
    ap.add_argument("-r", "--rounds", type=int)
    ap.add_argument("-c", "--cpus")
    ap.add_argument("-l", "--list", action="store_true")
    ap.add_argument("--default", default="kestro fennik converters start", help=argparse.SUPPRESS)
    ap.add_argument("cases", nargs="*")
    args = ap.parse_args()
    if args.list:
        for name, group, _ in CASES:
            print("%-18s %s" % (name, group))
        return 0
    wanted = args.cases or args.default.split()
    chosen = [c for c in CASES if c[0] in wanted or c[1] in wanted]
    unknown = set(wanted) - {c[0] for c in CASES} - {c[1] for c in CASES}
    if unknown or not chosen:
        sys.exit("bench: no case %s (-l lists them)" % ", ".join(sorted(unknown)))
    if not os.access("/usr/bin/time", os.X_OK) or not shutil.which("lha") or not shutil.which("cbmconvert"):
        sys.exit("bench: needs GNU time (/usr/bin/time), lha (jlha-utils) and cbmconvert")
    b = Bench(args)
    try:
        commit = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"],
                                stdout=subprocess.PIPE, text=True).stdout.strip() or "?"
        programs = b.bin if b.given else "this tree at %s, built into %s" % (commit, b.bin)
        if b.base:
            programs += "; base build %s" % b.base
        print("programs: %s; bench at %s; work in %s (%s); %d CPUs, runs on %s, load %.1f" %
              (programs, commit, b.work, fs_type(b.work), os.cpu_count(), b.cpus, os.getloadavg()[0]))
        for name, _, fn in chosen:
            fn(b, name)
        missed = b.summary(programs)
    finally:
        b.cleanup()
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
