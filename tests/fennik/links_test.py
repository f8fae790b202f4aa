"""fennik as a process where its outputs' names already stand as links: the
copy and the name list are files of their own afterwards, and a link's
target or the other names of a hard link keep their bytes. A link at the
directory's name is refused, with nothing written."""
import os
import stat
import tempfile
import unittest

import lhatools
from c64test import TempDirCase, tree

ARCHIVE = lhatools.level0_member(b"GAME", b"game bytes") + lhatools.level0_member(b"MORE", b"more") + b"\x00"


class OutputLinks(TempDirCase):
    def test_links_at_the_copy_and_the_list(self):
        for output in ("GAMES/GAMES.LZH", "GAMES/GAMES.lst", "GAMES/games.LST"):
            for kind, target in (("symlink", "notes.txt"), ("symlink", "nothing"), ("hard", "notes.txt"),
                                 ("symlink", "/dev/null"), ("symlink", "pipe")):
                with self.subTest(output=output, kind=kind, target=target):
                    top = tempfile.mkdtemp(dir=self.dir)
                    os.mkdir(os.path.join(top, "GAMES"))
                    for name, data in (("GAMES.LZH", ARCHIVE), ("notes.txt", b"USER NOTES\n")):
                        with open(os.path.join(top, name), "wb") as f:
                            f.write(data)
                    before = tree(top)
                    pipe = os.path.join(top, "pipe")
                    reader = None
                    if target == "pipe":  # with a reader waiting, a write through the link would reach it
                        os.mkfifo(pipe)
                        reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
                    link = os.path.join(top, output)
                    if kind == "symlink":
                        os.symlink(os.path.join("..", target), link)
                    else:
                        os.link(os.path.join(top, target), link)
                    status, out, _ = lhatools.fennik("GAMES.LZH", top)
                    self.assertEqual(status, 0, out)
                    self.assert_link_target_untouched(target, reader, pipe)
                    after = tree(top)
                    for name, data in before.items():
                        self.assertEqual(after[name], data, name)
                    self.assertFalse(os.path.lexists(os.path.join(top, "nothing")))
                    made = sorted(os.listdir(os.path.join(top, "GAMES")))
                    lst = output.split("/")[1] if output.upper().endswith(".LST") else "GAMES.lst"
                    self.assertEqual(made, sorted(["GAMES.LZH", lst]))
                    for name in made:
                        st = os.lstat(os.path.join(top, "GAMES", name))
                        self.assertTrue(stat.S_ISREG(st.st_mode) and st.st_nlink == 1, name)
                    self.assertEqual(lhatools.list_names(os.path.join(top, "GAMES", lst)), [b"GAME", b"MORE"])
                    self.assertEqual(lhatools.lhasa_names(os.path.join(top, "GAMES", "GAMES.LZH")), ["1", "2"])


def entries(root):
    """Every name under root, links not followed: a file's bytes, a link's target."""
    found = {}
    for d, dirs, names in os.walk(root):
        for n in dirs + names:
            p = os.path.join(d, n)
            if os.path.islink(p):
                found[os.path.relpath(p, root)] = "-> " + os.readlink(p)
            elif os.path.isfile(p):
                with open(p, "rb") as f:
                    found[os.path.relpath(p, root)] = f.read()
            else:
                found[os.path.relpath(p, root)] = "/"
    return found


class DirectoryLink(TempDirCase):
    def test_a_link_at_the_directory_is_refused(self):
        # Wherever it leads (a directory holding a list and a copy of that
        # name, the archive's own directory, nowhere), in any case of its
        # letters: the target's line, nothing written, the link as it was.
        for name, target in (("GAMES", "elsewhere"), ("games", "elsewhere"), ("GAMES", "."),
                             ("GAMES", "nothing"), ("GAMES", "elsewhere/")):
            with self.subTest(name=name, target=target):
                top = tempfile.mkdtemp(dir=self.dir)
                for path, data in (("GAMES.LZH", ARCHIVE), ("elsewhere/GAMES.lst", b'"MINE","1"\r\n'),
                                   ("elsewhere/GAMES.LZH", b"OLD COPY")):
                    os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
                    with open(os.path.join(top, path), "wb") as f:
                        f.write(data)
                os.symlink(target, os.path.join(top, name))
                before = entries(top)
                status, out, _ = lhatools.fennik("GAMES.LZH", top)
                self.assertEqual(status, 1, out)
                self.assertTrue(out.endswith(b'\x99ffne Quellarchiv "GAMES.LZH"\r\n'
                                             b'Zielarchiv "GAMES\\GAMES.LZH" konnte nicht erzeugt werden !\r\n'
                                             b"abgebrochen !\r\n\r\n"), out)
                self.assertEqual(entries(top), before)


if __name__ == "__main__":
    unittest.main()
