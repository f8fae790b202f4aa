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
from c64test import TempDirCase, need, run, tool

BANNER = (b"KESTRO.EXE :\r\nDOS-Files entsprechend Namensliste mit CBM-Namen\r\n"
          b"in virtuelles .D64-Diskfile schreiben\r\n\r\n")


def pc64(name, data, letter_record=0):
    """A PC64 file: signature, 16 name bytes filled with NULs, NUL, record length, data."""
    return b"C64File\0" + name.ljust(16, b"\0") + bytes([0, letter_record]) + data


PROG = b"\x01\x08\x0b\x08\x0a\x00\x99\x22HI\x22\x00\x00\x00"
LONG = bytes(range(256)) * 3  # three blocks and more

# Folder name → (its files: bytes, or None for a subdirectory; the draft's
# lines; the notes; the disk: (CBM name, type, data) in directory order).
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
        [b'Verzeichnis "NESTED\\sub" wird \x81bergangen !'],
        [("TOP", "PRG", PROG)]),
}


def kestro(args, cwd, env=None):
    """kestro with the C locale and no keys: (exit status, stdout, stderr)."""
    e = dict(os.environ, LC_ALL="C")
    e.update(env or {})
    p = subprocess.run([tool("kestro")] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=120, env=e)
    return p.returncode, p.stdout, p.stderr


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
