"""kestro --list DIR over folders as users have them: the draft's lines, its
notes on standard error, and the disk that `kestro DIR` then makes of the
draft as it stands, read by d64dir, by cc1541 and by cbmconvert, which must
find the expected names and types and each file's data bytes (a PC64 file's
without its header)."""
import os
import shutil
import subprocess
import tempfile

import c64test
from c64test import TempDirCase, need, run, run_both, tool

BANNER = (b"KESTRO.EXE :\r\nDOS-Files entsprechend Namensliste mit CBM-Namen\r\n"
          b"in virtuelles .D64-Diskfile schreiben\r\n\r\n")


def pc64(name, data, letter_record=0):
    """A PC64 file: signature, 16 name bytes filled with NULs, NUL, record length, data."""
    return b"C64File\0" + name.ljust(16, b"\0") + bytes([0, letter_record]) + data


class Fifo:
    """A named pipe in a folder's files."""


class Link:
    """A symbolic link in a folder's files."""

    def __init__(self, target):
        self.target = target


PROG = b"\x01\x08\x0b\x08\x0a\x00\x99\x22HI\x22\x00\x00\x00"
LONG = bytes(range(256)) * 3  # three blocks and more

# Folder name → (its files: bytes, None for a subdirectory, a Fifo or a Link;
# the draft's lines; the notes; the disk: (CBM name, type, data) in directory
# order).
CASES = {
    "PLAIN": (
        {"hello.prg": PROG, "Giana Sisters.prg": LONG, "part10.prg": b"10", "part2.prg": b"2"},
        [b'"GIANA SISTERS","Giana Sisters.prg"', b'"HELLO","hello.prg"', b'"PART2","part2.prg"',
         b'"PART10","part10.prg"'],
        [],
        [("GIANA SISTERS", "PRG", LONG), ("HELLO", "PRG", PROG), ("PART2", "PRG", b"2"),
         ("PART10", "PRG", b"10")]),
    "MIXED": (
        {"story.seq": b"text", "data.USR": b"usr", "readme.txt": b"read me", "1": b"one", "tool.Prg": PROG},
        [b'"1","1"', b'"DATA,U","data.USR"', b'"README.TXT","readme.txt"', b'"STORY,S","story.seq"',
         b'"TOOL","tool.Prg"'],
        [b'Datei "MIXED\\readme.txt" : Endung unbekannt, wird als PRG-File \x81bertragen !'],
        [("1", "PRG", b"one"), ("DATA", "USR", b"usr"), ("README.TXT", "PRG", b"read me"),
         ("STORY", "SEQ", b"text"), ("TOOL", "PRG", PROG)]),
    "NAMES": (
        {"a_very_long_program_name_indeed.prg": PROG, "lowerCase.prg": b"lc",
         "\u00dcber Gr\u00f6\u00dfe.prg".encode(): b"utf8", b"K\xf6nig.prg": b"latin1",
         "caf\u00e9:bar.seq".encode(): b"seq"},
        [b'"A VERY LONG PROG","a_very_long_program_name_indeed.prg"',
         b'"CAFE-BAR,S","caf\xc3\xa9:bar.seq"', b'"KOENIG","K\xf6nig.prg"', b'"LOWERCASE","lowerCase.prg"',
         b'"UEBER GROESSE","\xc3\x9cber Gr\xc3\xb6\xc3\x9fe.prg"'],
        [b'Datei "NAMES\\a_very_long_program_name_indeed.prg" : Name auf 16 Zeichen gek\x81rzt, '
         b'"A VERY LONG PROG" !'],
        [("A VERY LONG PROG", "PRG", PROG), ("CAFE-BAR", "SEQ", b"seq"), ("KOENIG", "PRG", b"latin1"),
         ("LOWERCASE", "PRG", b"lc"), ("UEBER GROESSE", "PRG", b"utf8")]),
    "TWICE": (
        {"Game.prg": b"first", "GAME.seq": b"second", "game.usr": b"third",
         "collection_part_one.prg": b"one", "collection_part_two.prg": b"two"},
        [b'"COLLECTION PART","collection_part_one.prg"', b'"COLLECTION PAR 2","collection_part_two.prg"',
         b'"GAME","Game.prg"', b'"GAME 2,S","GAME.seq"', b'"GAME 3,U","game.usr"'],
        [b'Datei "TWICE\\collection_part_one.prg" : Name auf 16 Zeichen gek\x81rzt, "COLLECTION PART" !',
         b'Datei "TWICE\\collection_part_two.prg" : Name auf 16 Zeichen gek\x81rzt, "COLLECTION PART" !',
         b'Datei "TWICE\\collection_part_two.prg" : Name "COLLECTION PART" schon vergeben, '
         b'nun "COLLECTION PAR 2" !',
         b'Datei "TWICE\\GAME.seq" : Name "GAME" schon vergeben, nun "GAME 2" !',
         b'Datei "TWICE\\game.usr" : Name "GAME" schon vergeben, nun "GAME 3" !'],
        [("COLLECTION PART", "PRG", b"one"), ("COLLECTION PAR 2", "PRG", b"two"), ("GAME", "PRG", b"first"),
         ("GAME 2", "SEQ", b"second"), ("GAME 3", "USR", b"third")]),
    "PCSIX": (
        {"hello.p00": pc64(b"HELLO WORLD", PROG), "NOTES.S01": pc64(b"NOTES", b"seq data"),
         "big.P00": pc64(b"BIG ONE", LONG * 200), "fake.p00": b"C64FILE" + PROG, "raw.prg": pc64(b"RAW", PROG)},
        [b'"BIG ONE","big.P00"', b'"FAKE.P00","fake.p00"', b'"HELLO WORLD","hello.p00"', b'"NOTES,S","NOTES.S01"',
         b'"RAW","raw.prg"'],
        [b'Datei "PCSIX\\fake.p00" : Endung unbekannt, wird als PRG-File \x81bertragen !'],
        [("BIG ONE", "PRG", LONG * 200), ("FAKE.P00", "PRG", b"C64FILE" + PROG), ("HELLO WORLD", "PRG", PROG),
         ("NOTES", "SEQ", b"seq data"), ("RAW", "PRG", pc64(b"RAW", PROG))]),
    "EMPTY": ({}, [], [], []),
    "NESTED": (
        {"sub": None, "sub/inner.prg": b"inner", "top.prg": PROG, ".hidden.prg": b"h", "OLD_1.D64": b"\0" * 10},
        [b'"TOP","top.prg"'],
        [b'Datei "NESTED\\.hidden.prg" wird \x81bergangen !', b'Datei "NESTED\\OLD_1.D64" wird \x81bergangen !',
         b'Verzeichnis "NESTED\\sub" wird \x81bergangen !'],
        [("TOP", "PRG", PROG)]),
    # What is neither file nor directory: each left out with its note.
    "ODDS": (
        {"a.prg": PROG, "fifo": Fifo(), "null": Link("/dev/null"), "gone.prg": Link("nowhere"), ".git": None,
         "disk.d64": b"\0" * 10, "to_a.prg": Link("a.prg")},
        [b'"A","a.prg"', b'"TO A","to_a.prg"'],
        [b'Verzeichnis "ODDS\\.git" wird \x81bergangen !', b'Datei "ODDS\\disk.d64" wird \x81bergangen !',
         b'Datei "ODDS\\fifo" wird \x81bergangen !', b'Datei "ODDS\\gone.prg" wird \x81bergangen !',
         b'Datei "ODDS\\null" wird \x81bergangen !'],
        [("A", "PRG", PROG), ("TO A", "PRG", PROG)]),
}


def kestro(args, cwd, env=None):
    """kestro with the C locale and no keys: (exit status, stdout, stderr)."""
    return run_both([tool("kestro")] + args, cwd, env)


def listing(lines):
    """(name, type) of each file line of a 1541 directory listing:
    BLOCKS "NAME" TYPE, the header line and the BLOCKS FREE line left out."""
    entries = []
    for line in lines[1:]:
        if line.count('"') != 2:
            continue
        _, name, rest = line.split('"')
        entries.append((name, rest.split()[0]))
    return entries


def d64dir_listing(image):
    status, out = run([tool("d64dir"), image], os.path.dirname(image))
    if status != 0:
        raise AssertionError("d64dir found the image unsound:\n" + out.decode("latin-1"))
    return listing(out.decode("latin-1").splitlines())


def cc1541_listing(image):
    need("cc1541")
    work = tempfile.mkdtemp(prefix="c64cc.")
    try:
        copy = os.path.join(work, "copy.d64")
        shutil.copyfile(image, copy)
        p = subprocess.run(["cc1541", "-U", "1", copy], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=60, check=True)
        lines = p.stdout.decode("utf-8").splitlines()
        return listing([line for line in lines if line[:1].isdigit()])
    finally:
        shutil.rmtree(work, True)


def cbmconvert_native(image):
    """The files as cbmconvert -N -d writes them: name (lower case) and type
    extension → data."""
    need("cbmconvert")
    out = tempfile.mkdtemp(prefix="c64cbm.")
    try:
        subprocess.run(["cbmconvert", "-N", "-d", os.path.abspath(image)], cwd=out, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        files = {}
        for name in os.listdir(out):
            with open(os.path.join(out, name), "rb") as f:
                files[name] = f.read()
        return files
    finally:
        shutil.rmtree(out, True)


class Draft(TempDirCase):
    def make(self, folder, files):
        os.makedirs(self.path(folder))
        for name, data in files.items():
            path = os.path.join(self.path(folder).encode(), name if isinstance(name, bytes) else name.encode())
            if data is None:
                os.makedirs(path)
            elif isinstance(data, Fifo):
                os.mkfifo(path)
            elif isinstance(data, Link):
                os.symlink(data.target, path)
            else:
                with open(path, "wb") as f:
                    f.write(data)

    def test_each_folder_gives_its_draft_and_then_its_disk(self):
        for folder, (files, lines, notes, disk) in CASES.items():
            with self.subTest(folder):
                self.make(folder, files)
                status, out, err = kestro(["--list", folder.lower()], self.dir)
                self.assertEqual(status, 0, out + err)
                written = b"".join(line + b"\r\n" for line in lines)
                self.assertEqual(out, BANNER + b'Erzeuge Namensliste "%s\\%s.LST"\r\n' % (folder.encode(),
                                                                                      folder.encode()) + written)
                self.assertEqual(err, b"".join(note + b"\r\n" for note in notes))
                self.assertEqual(self.read(os.path.join(folder, folder + ".LST")), written)

                status, out, err = kestro([folder], self.dir)
                self.assertEqual(status, 0, out)
                self.assertNotIn(b"Upcase", out)
                image = self.path(folder, folder + "_1.D64")
                self.assertFalse(os.path.exists(self.path(folder, folder + "_2.D64")))
                expected = [(name, kind) for name, kind, _ in disk]
                self.assertEqual(d64dir_listing(image), expected)
                self.assertEqual(cc1541_listing(image), expected)
                self.assertEqual(cbmconvert_native(image),
                                 {"%s.%s" % (name.lower(), kind.lower()): data for name, kind, data in disk})

    def test_a_pc64_file_of_cbmconvert_drafts_its_name_without_the_padding(self):
        # cbmconvert -P fills the 16 name bytes with 0xA0, as a directory entry does.
        need("cbmconvert")
        # (the native file it is made of, the PC64 file, the draft's line, the CBM name)
        cases = (("a.prg", "a.p00", b'"A","a.p00"', "A"), ("b c.prg", "b_c.p00", b'"B C","b_c.p00"', "B C"),
                 ("exactly 16 chars.prg", "exctly16.p00", b'"EXACTLY 16 CHARS","exctly16.p00"', "EXACTLY 16 CHARS"))
        os.makedirs(self.path("CBMC"))
        for native, _, _, _ in cases:
            self.write(os.path.join("CBMC", native), PROG)
            subprocess.run(["cbmconvert", "-P", "-n", native], cwd=self.path("CBMC"), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            os.unlink(self.path("CBMC", native))
        self.assertEqual(sorted(os.listdir(self.path("CBMC"))), [pc for _, pc, _, _ in cases])
        self.assertEqual(self.read("CBMC/a.p00")[8:24], b"A" + b"\xa0" * 15)
        status, out, err = kestro(["--list", "CBMC"], self.dir)
        self.assertEqual((status, err), (0, b""), out)
        self.assertEqual(out, BANNER + b'Erzeuge Namensliste "CBMC\\CBMC.LST"\r\n' +
                         b"".join(line + b"\r\n" for _, _, line, _ in cases))
        status, out, err = kestro(["CBMC"], self.dir)
        self.assertEqual(status, 0, out)
        image = self.path("CBMC", "CBMC_1.D64")
        self.assertEqual(d64dir_listing(image), [(name, "PRG") for _, _, _, name in cases])
        self.assertEqual(cbmconvert_native(image), {name.lower() + ".prg": PROG for _, _, _, name in cases})

    def test_a_folder_with_a_list_keeps_it(self):
        self.make("MINE", {"Mine.lst": b'"MY NAME","a.prg"\r\n', "a.prg": PROG})
        status, out, err = kestro(["--list", "MINE"], self.dir)
        self.assertEqual(status, 1)
        self.assertEqual(out, BANNER + b'Namensliste "MINE\\Mine.lst" gibt es schon !\r\n')
        self.assertEqual(err, b"")
        self.assertEqual(sorted(os.listdir(self.path("MINE"))), ["Mine.lst", "a.prg"])
        self.assertEqual(self.read("MINE/Mine.lst"), b'"MY NAME","a.prg"\r\n')
        status, out, _ = kestro(["MINE"], self.dir)
        self.assertEqual(status, 0, out)
        self.assertEqual(d64dir_listing(self.path("MINE", "MINE_1.D64")), [("MY NAME", "PRG")])

    def test_notes_follow_the_locale_and_come_after_the_lines_before_them(self):
        self.make("SUBS", {"a": None, "b.prg": b"b", "c": None})
        status, out, err = kestro(["--list", "SUBS"], self.dir, env={"LC_ALL": "C.UTF-8"})
        self.assertEqual(status, 0)
        self.assertEqual(err, 'Verzeichnis "SUBS\\a" wird übergangen !\r\n'
                              'Verzeichnis "SUBS\\c" wird übergangen !\r\n'.encode())
        # Both streams into one pipe: each note stands where it was made.
        self.make("SUBS2", {"a": None, "b.prg": b"b", "c": None})
        p = subprocess.run([tool("kestro"), "--list", "SUBS2"], cwd=self.dir, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, env=dict(os.environ, LC_ALL="C"), timeout=60)
        self.assertEqual(p.stdout, BANNER + b'Erzeuge Namensliste "SUBS2\\SUBS2.LST"\r\n'
                                            b'Verzeichnis "SUBS2\\a" wird \x81bergangen !\r\n'
                                            b'"B","b.prg"\r\n'
                                            b'Verzeichnis "SUBS2\\c" wird \x81bergangen !\r\n')


if __name__ == "__main__":
    c64test.main()
