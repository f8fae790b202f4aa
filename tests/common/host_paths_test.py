"""Host paths in the lines of kestro, fennik, marlok and turven, as processes
on a pipe: under a UTF-8 locale a path's UTF-8 is shown as it is, its other
bytes (a cut character, a CP437 byte, a control byte) as before; the tools'
words, CBM names, member names and list lines stay CP437 shown as UTF-8.
Under the C locale every byte is what it always was."""
import os
import subprocess
import tempfile

import c64test
import lhatools
from c64test import TempDirCase, tool

LOCALES = ("C.UTF-8", "C")


class Path:
    """A host path in a line: its bytes, and what a UTF-8 locale shows of them."""

    def __init__(self, raw, shown=None):
        self.raw = raw if isinstance(raw, bytes) else raw.encode()
        self.shown = raw if shown is None else shown


def line(*pieces):
    """A line's bytes under a locale; a str piece is the tools' CP437 text as
    it reads (their words, a CBM or member name, a list line)."""
    def encoded(locale):
        utf8 = locale != "C"
        return b"".join((p.shown.encode() if utf8 else p.raw) if isinstance(p, Path)
                        else p.encode("utf-8" if utf8 else "cp437") for p in pieces)
    return encoded


def quoted(before, path, after=""):
    return line(before + '"', path, '"' + after)


class HostPaths(TempDirCase):
    def check(self, args, files, out, err=(), stdin=b""):
        """Runs args under each locale in a fresh folder holding `files` (name:
        bytes); it must end with status 0 and its standard output and error
        with the lines `out` and `err`. Returns the folders, by locale."""
        folders = {}
        for locale in LOCALES:
            with self.subTest(args=args[1:], locale=locale):
                work = folders[locale] = tempfile.mkdtemp(dir=self.dir)
                for name, data in files.items():
                    path = os.path.join(os.fsencode(work), os.fsencode(name))
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(data)
                env = dict(os.environ, LANG=locale, LC_ALL=locale)
                p = subprocess.run(args, cwd=work, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=120, env=env)
                self.assertEqual(p.returncode, 0, p.stdout)
                for want, got in ((out, p.stdout), (err, p.stderr)):
                    lines = [l(locale) for l in want] + [b""]
                    self.assertEqual(got.split(b"\r\n")[-len(lines):], lines)
        return folders

    def test_kestro(self):
        jorg = "JöRG\\"
        cases = {
            "the list's, the image's and the data files' paths as they are; the CBM name stays "
            "CP437, a byte that is no UTF-8 and a control byte as before": (
                ["Jörg"],
                {"Jörg/Jörg.lst": b'"\x81BER","M\xc3\xbcller.prg"\r\n"CAFE","caf\x82"\r\n"ESC","a\x1bb"\r\n',
                 "Jörg/Müller.prg": b"1", b"J\xc3\xb6rg/caf\x82": b"2", "Jörg/a\x1bb": b"3"},
                [quoted("Öffne Namensliste ", Path(jorg + "JöRG.LST")),
                 quoted("Erzeuge Diskfile ", Path(jorg + "JöRG_1.D64")),
                 quoted("", Path(jorg + "Müller.prg"), ' => "üBER" '),
                 quoted("", Path(jorg.encode() + b"caf\x82", jorg + "café"), ' => "CAFE" '),
                 quoted("", Path(jorg + "a\x1bb"), ' => "ESC" ')],
                []),
            "an earlier run's image beside the new one is named by its path as it is": (
                ["Jörg"],
                {"Jörg/Jörg.lst": b'"ONE","1"\r\n', "Jörg/1": b"1", "Jörg/JöRG_2.D64": b""},
                [quoted("Öffne Namensliste ", Path(jorg + "JöRG.LST")),
                 quoted("Erzeuge Diskfile ", Path(jorg + "JöRG_1.D64")),
                 quoted("", Path(jorg + "1"), ' => "ONE" ')],
                [quoted("Diskfile ", Path(jorg + "JöRG_2.D64"), " stammt nicht aus diesem Lauf !")]),
            "an image name cut inside a character shows the cut byte as before": (
                ["ABCDEü"], {},
                [quoted("Namensliste ", Path("ABCDEü\\ABCDEü.LST"), " konnte nicht geöffnet werden !"),
                 quoted("Namensliste ", Path("ABCDEü.LST"), " konnte nicht geöffnet werden !"),
                 quoted("Erzeuge Diskfile ", Path(b"ABCDE\xc3_1.D64", "ABCDE├_1.D64"))],
                []),
            "--list: the list line as the list holds it, the notes' paths as they are": (
                ["--list", "DISK"],
                {"DISK/Müller-Lüdenscheidt.prg": b"x", "DISK/sub€/x": b"", "DISK/plain.prg": b"y"},
                [quoted("Erzeuge Namensliste ", Path("DISK\\DISK.LST")),
                 line('"MUELLER-LUEDENSC","M├╝ller-L├╝denscheidt.prg"'),
                 line('"PLAIN","plain.prg"')],
                [quoted("Datei ", Path("DISK\\Müller-Lüdenscheidt.prg"),
                        ' : Name auf 16 Zeichen gekürzt, "MUELLER-LUEDENSC" !'),
                 quoted("Verzeichnis ", Path("DISK\\sub€"), " wird übergangen !")]),
        }
        for what, (args, files, out, err) in cases.items():
            with self.subTest(what):
                folders = self.check([tool("kestro")] + args, files, out, err)
                if args[0] == "--list":  # the file keeps the name's own bytes
                    for work in folders.values():
                        with open(os.path.join(work, "DISK", "DISK.LST"), "rb") as f:
                            self.assertEqual(f.read(), '"MUELLER-LUEDENSC","Müller-Lüdenscheidt.prg"\r\n'
                                             '"PLAIN","plain.prg"\r\n'.encode())

    def test_fennik(self):
        # The member's name is a CBM name: CP437, as the list holds it.
        archive = lhatools.level0_member("Müller".encode(), b"data")
        folders = self.check(
            [tool("fennik"), "Spiele-Jörg.lzh"], {"Spiele-Jörg.lzh": archive},
            [quoted("Öffne Quellarchiv ", Path("Spiele-Jörg.lzh")),
             quoted("Erzeuge Verzeichnis ", Path("Spiele-Jörg")),
             quoted("Erzeuge Ziellarchiv ", Path("Spiele-Jörg\\Spiele-Jörg.lzh")),
             quoted("Erzeuge Dateinamen-Liste ", Path("Spiele-Jörg\\Spiele-Jörg.lst")),
             line('"M├╝ller"'), line()])
        for work in folders.values():
            with open(os.path.join(work, "Spiele-Jörg", "Spiele-Jörg.lst"), "rb") as f:
                self.assertEqual(f.read(), '"Müller","1"\r\n'.encode())

    def test_marlok_and_turven(self):
        # Characters of 2, 3 and 4 bytes, and a last byte that is no UTF-8.
        rom = Path("Ö€😀".encode() + b"\xff.rom", "Ö€😀\u00a0.rom")
        for args, files, out in (
                (["marlok", "ä.prg", rom.raw, "1000"], {"ä.prg": b"x\n"},
                 [line("Quellfile: ", Path("ä.prg")), line("Zielfile:  ", rom),
                  line("Start: $1000"), line("ok ? (j/n) "), line("Ende:  $1001"), line()]),
                (["turven", rom.raw, "ä.bin"], {rom.raw: b"\x00\x10x\n"},
                 [line("Quellfile: ", rom), line("Zielfile:  ", Path("ä.bin")),
                  line("ok ? (j/n) "), line("Start: $01000"), line("Ende:  $01001"), line()])):
            with self.subTest(args[0]):
                self.check([tool(args[0])] + args[1:], files, out, stdin=b"j")


if __name__ == "__main__":
    c64test.main()
