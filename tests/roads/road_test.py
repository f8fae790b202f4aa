"""The whole road: an archive with CBM-named members, fennik, lhasa unpacking
in the new directory, kestro, and cbmconvert taking the images apart again."""
import os
import subprocess

import c64test
import lhatools
from c64test import SOURCE, TempDirCase, need, tool


class Road(TempDirCase):
    def setUp(self):
        need("lha", "lhasa", "cbmconvert")
        super().setUp()

    def run_ok(self, args, cwd):
        p = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120, env=dict(os.environ, LC_ALL="C"))
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        return p.stdout

    def test_example_archive_to_d64_and_back(self):
        self.run_ok(["bash", os.path.join(SOURCE, "examples", "lha", "make-example.sh"), self.dir], self.dir)
        self.run_ok([tool("fennik"), "GAMES.LZH"], self.dir)
        games = self.path("GAMES")
        self.run_ok(["lhasa", "xq", "GAMES.LZH"], games)
        self.run_ok([tool("kestro"), "GAMES"], self.dir)

        # The members as the outside archiver unpacks the original archive.
        os.makedirs(self.path("orig"))
        self.run_ok(["lhasa", "xq", os.path.join("..", "GAMES.LZH")], self.path("orig"))
        os.makedirs(self.path("out"))
        self.run_ok(["cbmconvert", "-N", "-d", os.path.join(games, "GAMES_1.D64")], self.path("out"))

        names = lhatools.list_names(os.path.join(games, "GAMES.lst"))
        self.assertEqual(names, [b"GAME", b"MEGA DEMO", b"INTRO", b"HIGHSCORE,S"])
        expected = {}
        for name in names:
            cbm, _, kind = name.decode().partition(",")
            suffix = ".seq" if kind.upper().startswith("S") else ".prg"
            with open(self.path("orig", name.decode().lower()), "rb") as f:
                expected[cbm.lower() + suffix] = f.read()
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(expected))
        for file, data in expected.items():
            self.assertEqual(self.read(os.path.join("out", file)), data, file)


if __name__ == "__main__":
    c64test.main()
