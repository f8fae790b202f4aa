"""d64dir -x as a process: every set kestro makes comes back byte for byte
through d64dir -x and kestro; the files' bytes are those cbmconvert -d
extracts; hostile images write nothing outside the directory and never
hang, and write at most 64 times an image's size; a file-size limit, a
full disk, a failing list and a read-only directory stop the run with the
files before whole and the list naming only them."""
import os
import resource
import shutil
import subprocess

import collection
import c64test
from c64test import SOURCE, TempDirCase, d64_directory, need, run, tool, tree
from collection import CASES

SHIM = os.environ.get("C64_FAULT_SHIM", "")
ENOSPC = 28
# Real disks from the wild (GEOS disks), beside the project; skipped when absent.
DISKS = os.path.normpath(os.environ.get("C64_DISKS", os.path.join(SOURCE, "..", "shared", "disks")))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_set(folder, name, entries):
    """The folder `name` with its list and data files: entries are (first field
    bytes, data). A list of raw bytes, as kestro reads it."""
    top = os.path.join(folder, name)
    os.makedirs(top)
    lines = b""
    for number, (first, data) in enumerate(entries, 1):
        lines += b'"' + first + b'","' + str(number).encode() + b'"\r\n'
        with open(os.path.join(top, str(number)), "wb") as f:
            f.write(data)
    with open(os.path.join(top, name + ".LST"), "wb") as f:
        f.write(lines)
    return top


def extract(args, cwd, env=None, prefix=()):
    """d64dir with these arguments in the C locale: (exit status, standard
    output, standard error); -x lists nothing, its messages are findings.
    With a prefix (another user's), the copy that user may run."""
    e = dict(os.environ, LC_ALL="C")
    e.update(env or {})
    program = c64test.nobody_tool("d64dir") if prefix else tool("d64dir")
    p = subprocess.run(list(prefix) + [program] + args, cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=e, timeout=60)
    return p.returncode, p.stdout, p.stderr


def images_of(top):
    return sorted(os.path.join(top, f) for f in os.listdir(top) if f.upper().endswith(".D64"))


def list_lines(path):
    """The list's lines as (first field, DOS name), bytes."""
    lines = []
    for line in read(path).split(b"\r\n")[:-1]:
        assert line.startswith(b'"') and line.endswith(b'"'), line
        first, dos = line[1:-1].rsplit(b'","', 1)
        lines.append((first, dos.decode()))
    return lines


# Names that the CBM side carries and the PC side must reduce: PETSCII
# graphics, lower case (the Upcase question, answered by the script's Esc),
# 0xA0 inside, a path, names that clash on the PC (0x5F is the left arrow,
# no underscore), 16 bytes and more.
GLYPHS = [(b"\x71\x72\x73", b"graphics only"), (b"game", b"lower"), (b"GAME", b"upper"), (b"AB\xa0CD", b"a0 inside"),
          (b"../../ETC", b"path"), (b"A B", b"blank"), (b"A_B", b"arrow"), (b"A_B", b"same again"),
          (b"SIXTEEN CHARS 16,S", b"seq"), (b"\xc1\xc2\xd3,U", b"shifted"), (b",D", b""), (b"REL,R", b"r" * 700),
          (b"EMPTY", b"")]


class RoundTrip(TempDirCase):
    def make_sets(self):
        """(name, folder) of every set: the collections of the kestro tests,
        the demo and GLYPHS, each made by kestro."""
        sets = []
        for name, (entries, _) in CASES.items():
            sets.append((name, collection.write(self.dir, name, entries)))
        sets.append(("GLYPHS", write_set(self.dir, "GLYPHS", GLYPHS)))
        demo = os.path.join(self.dir, "DEMO")
        shutil.copytree(os.path.join(SOURCE, "examples", "demo"), demo)
        sets.append(("DEMO", demo))
        for name, _ in sets:
            self.assertEqual(run([tool("kestro"), name], self.dir)[0], 0, name)
        return sets

    def test_every_set_comes_back_byte_for_byte(self):
        for name, top in self.make_sets():
            with self.subTest(name):
                images = images_of(top)
                again = self.path("again")
                os.makedirs(again, exist_ok=True)
                status, _, err = extract(["-x", os.path.join(again, name)] + images, self.dir)
                self.assertEqual(status, 0, err)
                # No question waits: kestro's Upcase question gets Esc from a script.
                self.assertEqual(run([tool("kestro"), name], again, stdin=b"")[0], 0)
                rebuilt = images_of(os.path.join(again, name))
                self.assertEqual([os.path.basename(i) for i in rebuilt], [os.path.basename(i) for i in images])
                for a, b in zip(images, rebuilt):
                    self.assertEqual(read(a), read(b), a)

    def test_pc_names_of_glyphs(self):
        top = write_set(self.dir, "GLYPHS", GLYPHS)
        self.assertEqual(run([tool("kestro"), "GLYPHS"], self.dir)[0], 0)
        status, _, err = extract(["-x", "OUT", images_of(top)[0]], self.dir)
        self.assertEqual(status, 0, err)
        names = [dos for _, dos in list_lines(self.path("OUT", "OUT.LST"))]
        self.assertEqual(names, ["file-001.prg", "file-002.prg", "GAME.prg", "AB.prg", "ETC.prg", "A_B.prg",
                                 "AB-2.prg", "AB-3.prg", "SIXTEEN_CHARS_16.seq", "file-010.usr", "file-011.del",
                                 "REL.usr", "EMPTY.prg"])
        self.assertEqual(sorted(os.listdir(self.path("OUT"))), sorted(names + ["OUT.LST"]))


class OutsideJudge(TempDirCase):
    def test_files_are_the_bytes_cbmconvert_extracts(self):
        """cbmconvert -d of the same image gives the same bytes for each entry,
        but for DEL entries of no blocks (cbmconvert follows their pointer)."""
        need("cc1541", "cbmconvert")
        small = self.write("small.prg", b"\x01\x08hello")
        big = self.write("big.bin", bytes(range(256)) * 80)
        images = []
        for name, args in (("mixed.d64", ["-f", "game", "-w", small, "-f", "TEXT", "-T", "SEQ", "-w", big,
                                          "-f", "user", "-T", "USR", "-w", small, "-f", "locked", "-P", "-w", small,
                                          "-f", "gone", "-T", "DEL", "-w", small, "-f", "start#a0,8,1", "-w", small]),
                           ("art.d64", ["-f", "#71#72#73", "-L", "-w", small, "-f", "real", "-w", big])):
            path = self.path(name)
            subprocess.run(["cc1541", "-q", "-m"] + args + [path], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
            images.append(path)
        cbm = self.path("cbm")
        os.makedirs(cbm)
        for name in ("hi.prg", "notes.seq", "table.rel"):
            shutil.copyfile(big, os.path.join(cbm, name))
        subprocess.run(["cbmconvert", "-D4", "../cbm.d64", "-n", "hi.prg", "notes.seq", "table.rel"], cwd=cbm, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        images.append(self.path("cbm.d64"))
        top = write_set(self.dir, "GLYPHS", GLYPHS)
        self.assertEqual(run([tool("kestro"), "GLYPHS"], self.dir)[0], 0)
        images += images_of(top)
        for n, image in enumerate(images):
            with self.subTest(os.path.basename(image)):
                out = self.path("x%d" % n)
                status, _, err = extract(["-x", out, image], self.dir)
                self.assertIn(status, (0, 1), err)
                ours, art = [], []
                entries = d64_directory(image)
                listed = list_lines(os.path.join(out, "x%d.LST" % n))
                self.assertEqual(len(entries), len(listed))
                for (type_byte, name, _, _, blocks), (_, dos) in zip(entries, listed):
                    if type_byte & 0x0F == 0 and blocks == 0:
                        art.append(name)
                    else:
                        ours.append((name, read(os.path.join(out, dos))))
                theirs = [(name, data) for name, _, data in c64test.cbmconvert_files(image) if name not in art]
                self.assertEqual(sorted(ours), sorted(theirs))


class Hostile(TempDirCase):
    def test_damaged_images_write_only_inside_the_directory(self):
        corpus = os.path.join(SOURCE, "fuzz", "corpus", "d64dir")
        for name in sorted(os.listdir(corpus)):
            with self.subTest(name):
                sandbox = self.path(name)
                os.makedirs(sandbox)
                shutil.copyfile(os.path.join(corpus, name), os.path.join(sandbox, "image.d64"))
                os.makedirs(os.path.join(sandbox, "OUT"))
                self.write(os.path.join(name, "OUT", "mine.prg"), b"mine")
                before = tree(sandbox)
                status, _, err = extract(["-x", "OUT", "image.d64"], sandbox)
                self.assertIn(status, (0, 1), err)
                after = tree(sandbox)
                for path, data in before.items():
                    self.assertEqual(after[path], data, path)
                self.assertTrue(all(p.startswith("OUT/") for p in after if p not in before), after.keys())
                listed = [dos for _, dos in list_lines(os.path.join(sandbox, "OUT", "OUT.LST"))]
                self.assertEqual(sorted(listed + ["OUT.LST", "mine.prg"]), sorted(os.listdir(os.path.join(sandbox, "OUT"))))


# The 1541's zones: sectors of tracks 1 to 35.
SECTORS = [21] * 17 + [19] * 7 + [18] * 6 + [17] * 5
BOUND = 64  # an image's files take at most this many times its size


def offset(track, sector):
    return (sum(SECTORS[:track - 1]) + sector) * 256


def every_block():
    return [(t, s) for t in range(1, 36) for s in range(SECTORS[t - 1])]


def chain_bytes(image, chain, last):
    """What a chain carries: bytes 2 to 255 of each block, of the last up to its offset byte `last`."""
    data = b"".join(image[offset(t, s) + 2:offset(t, s) + 256] for t, s in chain)
    return data[:len(data) - 254 + last - 1]


def make_d64(directory, chain, last, entries):
    """A 35-track image by the format's rules: the directory chain `directory`
    from 18/1, one file chain `chain` (none when it is the directory) whose last
    block ends at offset `last`, the directory's slots filled in order with
    `entries` (name, start block, block count), all closed PRG files, and a
    BAM that marks exactly the blocks used."""
    image = bytearray(683 * 256)
    for blocks, end in ((directory, 255), (chain, last)):
        for i, (t, s) in enumerate(blocks):
            image[offset(t, s):offset(t, s) + 2] = bytes(blocks[i + 1] if i + 1 < len(blocks) else (0, end))
            if blocks is chain:
                image[offset(t, s) + 2:offset(t, s) + 256] = bytes((t * 7 + s + k) & 0xFF for k in range(254))
    for slot, (name, (t, s), blocks) in enumerate(entries):
        at = offset(*directory[slot // 8]) + 32 * (slot % 8)
        image[at + 2:at + 5] = bytes((0x82, t, s))
        image[at + 5:at + 21] = name.ljust(16, b"\xa0")
        image[at + 30:at + 32] = bytes((blocks & 0xFF, blocks >> 8))
    bam = offset(18, 0)
    image[bam:bam + 4] = bytes((18, 1, 0x41, 0))
    used = {(18, 0)} | set(directory) | set(chain)
    for t in range(1, 36):
        free = [s for s in range(SECTORS[t - 1]) if (t, s) not in used]
        bits = sum(1 << s for s in free)
        image[bam + 4 * t:bam + 4 * t + 4] = bytes((len(free), bits & 0xFF, bits >> 8 & 0xFF, bits >> 16))
    image[bam + 0x90:bam + 0xAB] = b"BOUND".ljust(16, b"\xa0") + b"\xa0\xa0ID\xa02A\xa0\xa0\xa0\xa0"
    return bytes(image)


def every_sector():
    """The directory runs through every block but the BAM's, each block 8
    entries that start at 18/1: 5,456 files of the 682 blocks' bytes."""
    directory = [(18, s) for s in range(1, 19)] + [b for b in every_block() if b[0] != 18]
    entries = [(b"E%d" % n, (18, 1), len(directory)) for n in range(1, 8 * len(directory) + 1)]
    image = make_d64(directory, [], 255, entries)
    return image, chain_bytes(image, directory, 255), len(entries)


def cross_linked():
    """144 entries, the whole directory of track 18, on one chain of 345
    blocks from 1/0 holding 87,424 bytes: 128 of them are the bound exactly.
    Each later entry starts at the first block of the first one's whole
    chain, which the check calls a loop file, a note: the image is sound."""
    chain = [b for b in every_block() if b[0] != 18][:345]
    last = 87424 - 344 * 254 + 1
    entries = [(b"E%d" % n, chain[0], len(chain)) for n in range(1, 145)]
    image = make_d64([(18, s) for s in range(1, 19)], chain, last, entries)
    return image, chain_bytes(image, chain, last), len(entries)


class Bounded(TempDirCase):
    """The files of one image take at most 64 times its size: from the entry
    that would pass the bound on, each is left out with an Error line (the
    file not made, no list line), and the run ends with 1; the next image
    counts anew; --no-limit lifts the bound."""

    def extracted(self, out):
        """The list's DOS names, which must be exactly the files there."""
        listed = [dos for _, dos in list_lines(self.path(out, out + ".LST"))]
        self.assertEqual(sorted(listed + [out + ".LST"]), sorted(os.listdir(self.path(out))))
        return listed

    def bound_lines(self, err):
        return [line for line in err.decode().splitlines() if " not written: the image's files " in line]

    def test_both_hostile_images_stop_at_the_bound_each_image_counted_anew(self):
        every, every_data, every_entries = every_sector()
        cross, cross_data, cross_entries = cross_linked()
        self.write("every.d64", every)
        self.write("cross.d64", cross)
        self.assertEqual(len(cross_data) * 128, BOUND * len(cross))
        status, out, err = extract(["-x", "OUT", "every.d64", "cross.d64"], self.dir)
        self.assertEqual((status, out), (1, b""), err[-2000:])
        listed = self.extracted("OUT")
        whole = BOUND * len(every) // len(every_data)  # 64 files of 173,228 bytes
        # cross.d64's first names are taken by every.d64's files: the next suffix.
        self.assertEqual(listed, ["E%d.prg" % n for n in range(1, whole + 1)] +
                         ["E%d-2.prg" % n for n in range(1, whole + 1)] +
                         ["E%d.prg" % n for n in range(whole + 1, 129)])
        for image, data, entries, named in (("every.d64", every_data, every_entries, whole),
                                            ("cross.d64", cross_data, cross_entries, 128)):
            with self.subTest(image):
                lines = [line for line in self.bound_lines(err) if line.startswith("Error: %s: " % image)]
                self.assertEqual(lines[0], 'Error: %s: entry %d "E%d" not written: the image\'s files would exceed '
                                 '64 times its size (11190272 bytes); --no-limit lifts the bound'
                                 % (image, named + 1, named + 1))
                self.assertEqual(lines[1:], ['Error: %s: entry %d "E%d" not written: the image\'s files have '
                                             'reached their bound' % (image, n, n) for n in range(named + 2, entries + 1)])
        for n, dos in enumerate(listed):
            self.assertEqual(read(self.path("OUT", dos)), every_data if n < whole else cross_data, dos)

    def test_no_limit_lifts_the_bound(self):
        cross, cross_data, _ = cross_linked()
        self.write("cross.d64", cross)
        status, out, err = extract(["--no-limit", "-x", "OUT", "cross.d64"], self.dir)
        self.assertEqual((status, out, self.bound_lines(err)), (0, b"", []), err[-2000:])
        self.assertNotIn(b"Error:", err)
        listed = self.extracted("OUT")
        self.assertEqual(listed, ["E%d.prg" % n for n in range(1, 145)])
        for dos in listed:
            self.assertEqual(read(self.path("OUT", dos)), cross_data, dos)

    def test_in_german(self):
        cross, _, _ = cross_linked()
        self.write("cross.d64", cross)
        status, _, err = extract(["-x", "OUT", "cross.d64"], self.dir, env={"LC_ALL": "C.UTF-8", "LANGUAGE": "de"})
        self.assertEqual(status, 1)
        lines = [line for line in err.decode().splitlines() if line.startswith("Fehler:")]
        self.assertEqual(lines[:2], [
            'Fehler: cross.d64: Eintrag 129 "E129" nicht geschrieben: die Dateien des Images gingen über das '
            '64fache seiner Größe (11190272 Bytes) hinaus; --no-limit hebt die Grenze auf',
            'Fehler: cross.d64: Eintrag 130 "E130" nicht geschrieben: die Dateien des Images haben ihre Grenze '
            'erreicht'])
        self.assertEqual(len(lines), 144 - 128)

    def test_no_real_disk_reaches_the_bound(self):
        """Every disk of the collection from the wild writes the same with the bound as without it."""
        if not os.path.isdir(DISKS):
            self.skipTest("no real disks at " + DISKS)
        disks = sorted(f for f in os.listdir(DISKS) if f.lower().endswith(".d64"))
        self.assertTrue(disks, DISKS)
        for n, disk in enumerate(disks):
            with self.subTest(disk):
                image = os.path.join(DISKS, disk)
                runs = []
                for options in ([], ["--no-limit"]):
                    out = "B%d%s" % (n, "n" if options else "")
                    status, _, err = extract(options + ["-x", out, image], self.dir)
                    self.assertEqual(self.bound_lines(err), [], err)
                    files = {name.replace(out + ".", "list."): data for name, data in tree(self.path(out)).items()}
                    runs.append((status, err.replace(out.encode() + b"/", b"OUT/"), files))
                self.assertEqual(runs[0], runs[1])
                written = sum(len(data) for name, data in runs[0][2].items() if name != "list.LST")
                self.assertLessEqual(written, BOUND * os.path.getsize(image))


class Failing(TempDirCase):
    SIZES = [30000, 60000, 150000, 10000]

    def setUp(self):
        super().setUp()
        entries = [(b"F%d" % i, bytes([i]) * size) for i, size in enumerate(self.SIZES)]
        self.image = images_of(write_set(self.dir, "SET", entries))
        self.assertEqual(run([tool("kestro"), "SET"], self.dir)[0], 0)
        self.image = images_of(self.path("SET"))

    def check_stopped(self, out, whole):
        """The files before the failure are whole, and the list names them and only them."""
        listed = list_lines(self.path("OUT", "OUT.LST"))
        self.assertEqual([first for first, _ in listed], [b"F%d" % i for i in range(whole)], out)
        self.assertEqual(sorted(os.listdir(self.path("OUT"))), sorted(["OUT.LST"] + [d for _, d in listed]))
        for i, (_, dos) in enumerate(listed):
            self.assertEqual(read(self.path("OUT", dos)), bytes([i]) * self.SIZES[i])

    def test_a_file_size_limit(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, resource.RLIM_INFINITY))
        e = dict(os.environ, LC_ALL="C")
        p = subprocess.run([tool("d64dir"), "-x", "OUT"] + self.image, cwd=self.dir, preexec_fn=limit, env=e,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((p.returncode, p.stdout), (1, b""), p.stderr)
        self.assertIn(b'Error: cannot write "OUT/F2.prg": file too large for the file-size limit', p.stderr)
        self.check_stopped(p.stderr, 2)

    def shim(self, **faults):
        if not SHIM or c64test.SANITIZED:
            self.skipTest("no fault shim in this build")
        e = {"LD_PRELOAD": SHIM}
        e.update({"C64_FAULT_" + k: str(v) for k, v in faults.items()})
        return e

    def test_a_full_disk(self):
        status, out, err = extract(["-x", "OUT"] + self.image, self.dir,
                                   env=self.shim(FILE=".prg", BYTES=120000, ERRNO=ENOSPC))
        self.assertEqual((status, out), (1, b""), err)
        self.assertIn(b'Error: cannot write "OUT/F2.prg": no space left on the device', err)
        self.check_stopped(err, 2)

    def test_a_list_that_cannot_be_written(self):
        status, out, err = extract(["-x", "OUT"] + self.image, self.dir,
                                   env=self.shim(FILE="OUT.LST", NTH=2, SHORT=1, ERRNO=ENOSPC))
        self.assertEqual((status, out), (1, b""), err)
        self.assertIn(b'Error: cannot write "OUT/OUT.LST": no space left on the device', err)
        self.check_stopped(err, 1)

    def test_an_image_that_fails_to_read_is_named_in_words(self):
        """A failing read names its reason, d64dir's words or the C library's,
        never a number; the run goes on to the next image, whose files are
        written."""
        for errno, why in ((5, b"input/output error"), (74, b"Bad message")):
            with self.subTest(errno):
                status, out, err = extract(["-q", "-x", "OUT%d" % errno] + self.image, self.dir,
                                           env=self.shim(FILE="_1.D64", OP="read", NTH=1, ERRNO=errno))
                self.assertEqual((status, out), (1, b""), err)
                first = self.image[0].encode()
                self.assertEqual(err, first + b':\nError: "' + first + b'" could not be read: ' + why + b"\n")
                listed = list_lines(self.path("OUT%d" % errno, "OUT%d.LST" % errno))
                self.assertEqual([first for first, _ in listed], [b"F2", b"F3"], err)

    def test_a_read_only_directory(self):
        """As a user without the right to write there (root may write anywhere)."""
        os.makedirs(self.path("OUT"))
        os.chmod(self.path("OUT"), 0o555)
        prefix = []
        if os.geteuid() == 0:
            if not shutil.which("setpriv"):
                self.skipTest("no setpriv to run as another user")
            os.chmod(self.dir, 0o755)
            prefix = c64test.NOBODY
            # A wrapped program (under valgrind) may lie where that user cannot go.
            if subprocess.run(prefix + [c64test.nobody_tool("d64dir"), "--version"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("d64dir cannot run as another user here")
        status, out, err = extract(["-x", "OUT"] + self.image, self.dir, prefix=prefix)
        self.assertEqual((status, out), (1, b""), err)
        self.assertIn(b'Error: cannot create "OUT/OUT.LST": permission denied', err)
        self.assertEqual(os.listdir(self.path("OUT")), [])


if __name__ == "__main__":
    c64test.main()
