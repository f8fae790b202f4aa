"""d64dir -x as a process: every set kestro makes comes back byte for byte
through d64dir -x and kestro; the files' bytes are those cbmconvert -d
extracts; hostile images write nothing outside the directory and never
hang; a file-size limit, a full disk, a failing list and a read-only
directory stop the run with the files before whole and the list naming
only them."""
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
    output, standard error); -x lists nothing, its messages are findings."""
    e = dict(os.environ, LC_ALL="C")
    e.update(env or {})
    p = subprocess.run(list(prefix) + [tool("d64dir")] + args, cwd=cwd, stdout=subprocess.PIPE,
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
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            # A wrapped program (under valgrind) may lie where that user cannot go.
            if subprocess.run(prefix + [tool("d64dir"), "--version"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("d64dir cannot run as another user here")
        status, out, err = extract(["-x", "OUT"] + self.image, self.dir, prefix=prefix)
        self.assertEqual((status, out), (1, b""), err)
        self.assertIn(b'Error: cannot create "OUT/OUT.LST": permission denied', err)
        self.assertEqual(os.listdir(self.path("OUT")), [])


if __name__ == "__main__":
    c64test.main()
