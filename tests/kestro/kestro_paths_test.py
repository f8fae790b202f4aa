"""kestro as a process on paths that could lead to files nobody named: paths are
kept whole up to the host's limit and refused beyond it, and a data file that is
a symbolic link may not lead out of the list's directory."""
import os
import tempfile

import c64test
from c64test import TempDirCase, cbmconvert_files, run, tool, tree

BANNER = (b"KESTRO.EXE :\r\nDOS-Files entsprechend Namensliste mit CBM-Namen\r\n"
          b"in virtuelles .D64-Diskfile schreiben\r\n\r\n")
USAGE = BANNER + b"Aufruf:  KESTRO <Verzeichnisname | Diskname> !!\r\n"


def collection(top):
    """notes.txt, and G/G.LST naming intro2 beside a file whose name is one letter
    shorter."""
    for name, data in (("notes.txt", b"keep\n"), ("G/intro", b"WRONG"), ("G/intro2", b"RIGHT"),
                       ("G/G.LST", b'"INTRO2","intro2"\r\n')):
        os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
        with open(os.path.join(top, name), "wb") as f:
            f.write(data)


class LongPaths(TempDirCase):
    def test_paths_past_255_characters_are_taken_whole(self):
        # Cut at 255 characters, the first argument's image would be notes.txt,
        # and the second's data file "intro" under the image name "G_1.D".
        for arg, status in (("./" * 123 + "notes.txt/x/GAMES", 1), ("./" * 124 + "G", 0),
                            ("./" * 2000 + "G", 0)):
            with self.subTest(length=len(arg)):
                top = tempfile.mkdtemp(dir=self.dir)
                collection(top)
                before = tree(top)
                code, out = run([tool("kestro"), arg], top)
                self.assertEqual(code, status, out[-300:])
                after = tree(top)
                if status:
                    self.assertTrue(out.endswith(b'\r\nDiskfile "%s" konnte nicht erzeugt werden !\r\n'
                                                 % (arg.upper()[:-5] + "GAMES_1.D64").encode()), out[-300:])
                    self.assertEqual(after, before)
                    continue
                directory = arg.upper().encode() + b"\\"
                self.assertIn(b'\r\nErzeuge Diskfile "%sG_1.D64"\r\n"%sintro2" => "INTRO2" \r\n'
                              % (directory, directory), out)
                image = after.pop(os.path.join("G", "G_1.D64"))
                self.assertEqual(after, before)
                path = os.path.join(top, "G", "G_1.D64")
                self.assertEqual(len(image), 683 * 256)
                self.assertEqual([(n.rstrip(b"\xa0"), d) for n, _, d in cbmconvert_files(path)],
                                 [(b"INTRO2", b"RIGHT")])

    def test_an_argument_past_the_host_limit_gets_the_usage_line(self):
        collection(self.dir)
        before = tree(self.dir)
        code, out = run([tool("kestro"), "./" * 2048 + "G"], self.dir)
        self.assertEqual((code, out), (2, USAGE))
        self.assertEqual(tree(self.dir), before)


class Links(TempDirCase):
    def test_a_data_file_may_not_lead_out_of_the_lists_directory(self):
        # As an unpacked archive may leave them: links among the data files.
        # Each run's list names the link (2) after a plain file (1).
        top = self.path("G")
        outside = self.write("secret", b"SECRET")
        self.write("G/1", b"one")
        self.write("G/sub/in", b"inner")
        cannot_open = b'Datei "G\\2" konnte nicht ge\x94ffnet werden !\r\n'
        for target, data in (("sub/in", b"inner"), ("1", b"one"), ("../G/1", b"one"),
                             (os.path.join(top, "1"), b"one"), ("sub/../1", b"one"),
                             ("../secret", None), (outside, None), ("sub/../../secret", None),
                             ("3", None), ("nothing", None)):
            with self.subTest(target):
                for n in ("2", "3"):
                    if os.path.lexists(os.path.join(top, n)):
                        os.unlink(os.path.join(top, n))
                os.symlink(target, os.path.join(top, "2"))
                os.symlink("../secret", os.path.join(top, "3"))  # a chain that leads out
                self.write("G/G.LST", b'"ONE","1"\r\n"TWO","2"\r\n')
                code, out = run([tool("kestro"), "G"], self.dir)
                got = [(n.rstrip(b"\xa0"), d) for n, _, d in cbmconvert_files(os.path.join(top, "G_1.D64"))]
                if data is None:
                    self.assertEqual(code, 1, out)
                    self.assertTrue(out.endswith(b'"G\\1" => "ONE" \r\n' + cannot_open), out)
                    self.assertEqual(got, [(b"ONE", b"one")])
                else:
                    self.assertEqual(code, 0, out)
                    self.assertEqual(got, [(b"ONE", b"one"), (b"TWO", data)])
                self.assertEqual(self.read("secret"), b"SECRET")


if __name__ == "__main__":
    c64test.main()
