"""d64dir on 1,500 randomly damaged images, made from a fixed seed (SEED):
sound images (kestro's of three collections, and a REL file, a GEOS disk and
a 40-track disk built here byte by byte) with bytes flipped, sizes cut or
grown, links, BAM bytes and directory entries rewritten, blocks copied over
others and error bytes added. Each batch of images is listed (in ASCII and in
UTF-8), listed with -b and with -l, given as --json and extracted with -x,
and for every run what must hold for any input holds: the exit status is 0
or 1, no sanitizer speaks, no control byte of the images reaches standard
output or error raw, a file that cannot be read (missing, a directory) has
nothing under its heading, the JSON parses with one record per file, the
extraction writes nothing outside its folder and no link.

With C64_COMPARE_BIN set to another build's bin folder, every run is made
with that build's d64dir too, and standard output, standard error, exit
status and the extracted files must be the same, byte for byte (this is how
scripts/compare-outputs.sh holds two builds against each other).
C64_DAMAGE_SEED picks another seed for a run by hand; the suite uses SEED."""
import json
import os
import random
import re
import shutil
import stat
import tempfile

import c64test
import collection
from c64test import TempDirCase, run, run_both, tool
from collection import CASES

SEED = 1541
COUNT = 1500
BATCH = 100
COMPARE_BIN = os.environ.get("C64_COMPARE_BIN")

TRACKS = {35: 683, 40: 768, 42: 802}
SANITIZER = re.compile(rb"Sanitizer|runtime error:|==\d+==ERROR")
# Control bytes: C0 but the line feed, DEL; in UTF-8 also C1.
CONTROL = re.compile(rb"[\x00-\x09\x0b-\x1f\x7f]")
C1 = re.compile("[\u0080-\u009f]")
UNREADABLE = ("missing.d64", "folder.d64")
# The listings of each batch; under memcheck (tests/faults/valgrind_test.py)
# two of them, which run the same code as the others.
LISTINGS = [([], None), (["-lb"], {"LC_ALL": "C.UTF-8"})]
if not os.environ.get("C64_VALGRIND"):
    LISTINGS += [([], {"LC_ALL": "C.UTF-8"}), (["-b"], None), (["-l"], None)]


def sectors(t):
    return 21 if t <= 17 else 19 if t <= 24 else 18 if t <= 30 else 17


def off(t, s):
    return (sum(sectors(i) for i in range(1, t)) + s) * 256


class Disk:
    """A disk as a 1541 formats it, with files written block by block."""

    def __init__(self, name, tracks=35):
        self.b = bytearray(off(tracks + 1, 0))
        self.put(18, 0, 0, [18, 1, 0x41])
        for t in range(1, 36):
            bits = (1 << sectors(t)) - 1
            self.put(18, 0, 4 * t, [sectors(t), bits & 0xFF, bits >> 8 & 0xFF, bits >> 16])
        self.put(18, 0, 0x90, [0xA0] * 27)
        self.put(18, 0, 0x90, name)
        self.put(18, 0, 0xA2, b"ID")
        self.put(18, 0, 0xA5, b"2A")
        self.put(18, 1, 0, [0, 255])
        self.use(18, 0)
        self.use(18, 1)
        self.entries = 0

    def put(self, t, s, at, data):
        o = off(t, s) + at
        self.b[o:o + len(data)] = bytes(data)

    def use(self, t, s):
        at = off(18, 0) + 4 * t + 1 + s // 8
        if self.b[at] >> s % 8 & 1:
            self.b[at] &= ~(1 << s % 8) & 0xFF
            self.b[off(18, 0) + 4 * t] -= 1

    def file(self, name, type_byte, chain, data):
        slot, at = divmod(self.entries, 8)
        assert slot == 0
        self.entries += 1
        e = 32 * at
        self.put(18, 1, e + 2, [type_byte, chain[0][0], chain[0][1]])
        self.put(18, 1, e + 5, name.ljust(16, b"\xa0"))
        self.put(18, 1, e + 30, [len(chain), 0])
        for i, (t, s) in enumerate(chain):
            piece = data[254 * i:254 * (i + 1)]
            self.use(t, s)
            self.put(t, s, 0, list(chain[i + 1]) if i + 1 < len(chain) else [0, len(piece) + 1])
            self.put(t, s, 2, piece)
        return e


def rel_disk(tracks=35):
    """A REL file of records of 50 bytes (three data blocks, one side
    sector) beside a PRG; on 40 tracks the BAM's extension at 0xC0 as well."""
    d = Disk(b"REL DISK", tracks)
    d.file(b"LOADER", 0x82, [(1, 0), (1, 11)], random.Random(1).randbytes(400))
    data = [(2, 0), (2, 11), (2, 1)]
    e = d.file(b"TABLE", 0x84, data, bytes(range(256)) * 3)
    d.put(18, 1, e + 21, [2, 12, 50])
    d.put(18, 1, e + 30, [4, 0])
    d.use(2, 12)
    d.put(2, 12, 0, [0, 16 + 2 * len(data) - 1, 0, 50, 2, 12])
    for i, (t, s) in enumerate(data):
        d.put(2, 12, 16 + 2 * i, [t, s])
    if tracks == 40:
        for t in range(36, 41):
            d.put(18, 0, 0xC0 + 4 * (t - 36), [17, 0xFF, 0xFF, 0x01])
    return bytes(d.b)


def geos_disk():
    """A GEOS disk: the signature, the border block 19/0 with one entry, a
    VLIR file (index 3/0, records on 3/11 and 3/1, info 3/12)."""
    d = Disk(b"GEOS DISK")
    d.put(18, 0, 0xAB, [19, 0])
    d.put(18, 0, 0xAD, b"GEOS format V1.0")
    d.use(19, 0)
    d.put(19, 0, 0, [0, 255, 0x82, 19, 10])
    d.put(19, 0, 5, b"BORDER".ljust(16, b"\xa0"))
    d.put(19, 0, 30, [1, 0])
    d.use(19, 10)
    d.put(19, 10, 0, [0, 30])
    e = d.file(b"VLIR", 0x83, [(3, 0)], b"")
    d.put(3, 0, 0, [0, 255, 3, 11, 0, 255, 3, 1])
    d.put(18, 1, e + 21, [3, 12, 1, 6])
    d.put(18, 1, e + 30, [4, 0])
    for t, s, last in ((3, 11, 90), (3, 1, 40), (3, 12, 255)):
        d.use(t, s)
        d.put(t, s, 0, [0, last])
    return bytes(d.b)


def sound_images(folder):
    """The images the damage starts from."""
    images = []
    for name in ("EDGES", "CROSS", "DIRFULL"):
        top = collection.write(folder, name, CASES[name][0])
        status, _ = run([tool("kestro"), name], folder)
        assert status == 0, name
        for f in sorted(os.listdir(top)):
            if f.endswith(".D64"):
                with open(os.path.join(top, f), "rb") as g:
                    images.append(g.read())
    return images + [rel_disk(), rel_disk(40), geos_disk()]


def chain(b, t, s, most):
    """The blocks of the chain from t/s, as far as it goes (at most `most`)."""
    blocks = []
    tracks = 42 if len(b) >= off(43, 0) else 40 if len(b) >= off(41, 0) else 35
    while len(blocks) < most and 1 <= t <= tracks and s < sectors(t) and off(t, s) + 256 <= len(b):
        if (t, s) in blocks:
            break
        blocks.append((t, s))
        t, s = b[off(t, s)], b[off(t, s) + 1]
    return blocks


def damage(r, image):
    """One damaged image: one to four kinds of damage, drawn from r."""
    b = bytearray(image)
    for _ in range(r.randint(1, 4)):
        kind = r.choice(("flip", "flip", "link", "link", "bam", "entry", "entry", "size", "errors", "copy"))
        directory = chain(b, 18, 1, 19)
        entries = [(t, s, 32 * i) for t, s in directory for i in range(8) if b[off(t, s) + 32 * i + 2]]
        if kind == "flip":
            for _ in range(r.randint(1, 8)):
                if not b:
                    break
                at = r.randrange(off(18, 0), off(19, 0)) if r.random() < 0.5 else r.randrange(len(b))
                if at < len(b):
                    b[at] = r.randrange(256) if r.random() < 0.5 else b[at] ^ 1 << r.randrange(8)
        elif kind == "link":
            blocks = directory[:]
            if entries:
                t, s, e = r.choice(entries)
                o = off(t, s) + e
                blocks = chain(b, b[o + 3], b[o + 4], 700) or blocks
                if b[o + 21] and r.random() < 0.3:
                    blocks = chain(b, b[o + 21], b[o + 22], 10) or blocks
            if blocks:
                t, s = r.choice(blocks)
                t0, s0 = r.choice(blocks)
                to = r.choice(((0, r.randrange(256)), (r.randint(1, 42), r.randrange(24)), (t0, s0), (t, s),
                               (18, 0), (18, r.randrange(20)), (r.randrange(256), r.randrange(256))))
                b[off(t, s):off(t, s) + 2] = bytes(to)
        elif kind == "bam" and len(b) >= off(18, 1):
            for _ in range(r.randint(1, 6)):
                at = off(18, 0) + r.choice((r.randrange(4, 0x90), r.randrange(0x90, 0x100), r.randrange(0, 4)))
                b[at] = r.choice((r.randrange(256), (b[at] + r.choice((-1, 1))) & 0xFF, b[at] ^ 1 << r.randrange(8)))
        elif kind == "entry" and entries:
            t, s, e = r.choice(entries)
            o = off(t, s) + e
            field = r.choice(("type", "start", "name", "side", "blocks"))
            if field == "type":
                b[o + 2] = r.choice((0, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x8F, 0x01, 0x02, 0x44, 0xC2,
                                     r.randrange(256)))
            elif field == "start":
                b[o + 3:o + 5] = bytes(r.choice(((0, 0), (r.randint(1, 42), r.randrange(24)), (18, 0),
                                                 (r.randrange(256), r.randrange(256)))))
            elif field == "name":
                for _ in range(r.randint(1, 6)):
                    b[o + 5 + r.randrange(16)] = r.choice((r.randrange(0x20), r.randrange(0x80, 0xA0), 0x22, 0xA0,
                                                           0x1B, 0x9B, r.randrange(256)))
            elif field == "side":
                b[o + 21:o + 24] = bytes((r.randrange(43), r.randrange(24), r.randrange(256)))
            else:
                b[o + 30:o + 32] = bytes((r.randrange(256), r.randrange(256)))
        elif kind == "size":
            sizes = [0, 1, 255, r.randrange(off(18, 0)), off(18, 0) + r.randrange(256), r.randrange(len(b) + 1),
                     len(b) - 1, len(b) + 1, 683 * 256, 768 * 256, 802 * 256, 1366 * 256]
            n = r.choice(sizes)
            b = b[:n] if n <= len(b) else b + bytes(r.randrange(256) if r.random() < 0.1 else 0
                                                     for _ in range(n - len(b)))
        elif kind == "errors":
            blocks = next((n for n in TRACKS.values() if len(b) == 256 * n), None)
            if blocks:
                codes = bytearray([1] * blocks)
                for _ in range(r.randint(0, 10)):
                    codes[r.randrange(blocks)] = r.choice((0, 2, 3, 4, 5, 7, 8, 9, 0xB, 0xF, r.randrange(256)))
                b += codes
        elif kind == "copy" and len(b) >= 512:
            src, dst = r.randrange(len(b) // 256), r.choice((r.randrange(len(b) // 256), off(18, 1) // 256))
            if dst * 256 + 256 <= len(b):
                b[dst * 256:dst * 256 + 256] = b[src * 256:src * 256 + 256]
    return bytes(b)


def damaged_images(folder, seed=SEED, count=COUNT):
    """The damaged images, in the order the seed makes them."""
    r = random.Random(seed)
    sound = sound_images(folder)
    for _ in range(count):
        yield damage(r, r.choice(sound))


def links_and_files(root):
    """Every link under root, and every path that is no file or folder."""
    odd = []
    for d, dirs, names in os.walk(root):
        for n in dirs + names:
            mode = os.lstat(os.path.join(d, n)).st_mode
            if stat.S_ISLNK(mode) or not (stat.S_ISREG(mode) or stat.S_ISDIR(mode)):
                odd.append(os.path.relpath(os.path.join(d, n), root))
    return odd


class Damaged(TempDirCase):
    def run_both_builds(self, args, cwd, env=None, out=None):
        """The run with the build under test, and with the compared one where
        there is one; both must give the same bytes everywhere."""
        got = self.one_run(tool("d64dir"), args, cwd, env, out)
        if COMPARE_BIN:
            other = self.one_run(os.path.join(COMPARE_BIN, "d64dir"), args, cwd, env, out)
            for what, a, b in zip(("exit status", "standard output", "standard error", "extracted files"), got, other):
                if a != b:
                    self.fail_with(cwd, args, "the two builds differ in their %s" % what)
        return got

    def one_run(self, program, args, cwd, env, out):
        status, stdout, stderr = run_both([program] + args, cwd, env)
        files = None
        if out:
            where = os.path.join(cwd, out)
            files = (c64test.tree(where) if os.path.isdir(where) else None, links_and_files(where))
            shutil.rmtree(where, True)
        return status, stdout, stderr, files

    def fail_with(self, cwd, args, why):
        """Keeps the batch's images for a look, and fails with where they are."""
        kept = tempfile.mkdtemp(prefix="c64damaged.")
        for name in os.listdir(cwd):
            if name.endswith(".d64") and os.path.isfile(os.path.join(cwd, name)):
                shutil.copy(os.path.join(cwd, name), kept)
        self.fail("%s: d64dir %s (seed %d; the images are kept in %s)" % (why, " ".join(args[:3]), self.seed, kept))

    def check_run(self, args, cwd, env=None, out=None):
        status, stdout, stderr, files = self.run_both_builds(args, cwd, env, out)
        if status not in (0, 1):
            self.fail_with(cwd, args, "exit status %d" % status)
        if SANITIZER.search(stderr):
            self.fail_with(cwd, args, "a sanitizer spoke:\n" + stderr.decode("utf-8", "replace")[-3000:])
        for stream, text in (("standard output", stdout), ("standard error", stderr)):
            if CONTROL.search(text):
                self.fail_with(cwd, args, "a control byte on " + stream)
            if env and C1.search(text.decode("utf-8", "strict")):
                self.fail_with(cwd, args, "a C1 control on " + stream)
        return status, stdout, stderr, files

    def check_headings(self, stdout, names):
        """Each file's heading in order; a file that cannot be read has
        nothing under its own."""
        at = 0
        for i, name in enumerate(names):
            heading = name.encode() + b":\n"
            start = stdout.find(heading, at)
            self.assertGreaterEqual(start, 0, name)
            at = start + len(heading)
            if name in UNREADABLE:
                after = names[i + 1].encode() + b":\n" if i + 1 < len(names) else b""
                self.assertEqual(stdout[at:at + 1 + len(after)], b"\n" + after, name)

    def test_every_damaged_image_keeps_what_must_hold(self):
        self.seed = int(os.environ.get("C64_DAMAGE_SEED", SEED))
        images = damaged_images(self.path("sound"), self.seed)
        for first in range(0, COUNT, BATCH):
            batch = self.path("batch")
            os.mkdir(batch)
            names = []
            for i in range(first, min(first + BATCH, COUNT)):
                names.append("d%04d.d64" % i)
                with open(os.path.join(batch, names[-1]), "wb") as f:
                    f.write(next(images))
            os.mkdir(os.path.join(batch, "folder.d64"))
            # The unreadable ones among the readable.
            names[BATCH // 3:BATCH // 3] = ["missing.d64"]
            names[2 * BATCH // 3:2 * BATCH // 3] = ["folder.d64"]
            statuses = set()
            for args, env in LISTINGS:
                status, stdout, _, _ = self.check_run(args + ["--"] + names, batch, env)
                self.check_headings(stdout, names)
                statuses.add(status)
            # Unreadable files make every run fail.
            self.assertEqual(statuses, {1})
            status, stdout, stderr, _ = self.check_run(["--json", "--"] + names, batch)
            self.assertEqual(stderr, b"")
            records = json.loads(stdout)
            self.assertEqual([x["file"] for x in records], names)
            self.assertEqual([x["read"] for x in records if x["file"] in UNREADABLE], [False, False])
            status, _, _, (files, odd) = self.check_run(["-x", "out", "--"] + names, batch, out="out")
            self.assertIn(status, (0, 1))
            self.assertEqual(odd, [])
            self.assertEqual(sorted(os.listdir(batch)), sorted(n for n in names if n != "missing.d64"))
            # One unreadable file alone: nothing on standard output.
            for name in UNREADABLE:
                status, stdout, _, _ = self.check_run([name], batch)
                self.assertEqual((status, stdout), (1, b""), name)
            shutil.rmtree(batch)

    def test_the_seed_gives_the_same_images_every_time(self):
        first = [hash(x) for x in damaged_images(self.path("a"), SEED, 20)]
        again = [hash(x) for x in damaged_images(self.path("b"), SEED, 20)]
        self.assertEqual(first, again)
        self.assertGreater(len(set(first)), 15)


if __name__ == "__main__":
    c64test.main()
