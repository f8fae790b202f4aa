"""The four tools as a shell starts them, with nothing done for them first
(no signal ignored, no descriptor opened): a file-size limit takes the path of
a full disk, and a closed standard descriptor is never taken by a file."""
import os
import resource
import shutil
import subprocess
import unittest

import c64test
from c64test import TempDirCase, tool, tools, tree
from lhatools import level0_member

BANNERS = {
    "kestro": b"KESTRO.EXE :\r\n",
    "fennik": b"FENNIK.EXE :\r\n",
    "marlok": b"MARLOK.EXE :\r\n",
    "turven": b"TURVEN.EXE :\r\n",
}
# Tools whose full and closed output and file-size limit are tested with them
# (d64dir, which writes no file: tests/d64dir/d64dir_system_test.py; lzh2d64:
# tests/lzh2d64).
READERS = {"d64dir", "lzh2d64"}
# A run of each tool under a file-size limit: (arguments, keys, limit in
# bytes, exit status, the console's end). The image is 102,400 bytes into
# track 20 when the limit strikes.
FILE_SIZE_LIMITS = (
    (["kestro", "S"], b"", 100 * 1024, 1, b'"S\\1" => "A" \r\nFehler beim Schreiben von track 20\r\n'),
    (["fennik", "A.LZH"], b"", 100 * 1024, 101, b'"GAME"\r\nRuntime error 101 at 0000:0020.\r\n'),
    (["marlok", "rom.bin", "part.prg", "1000"], b"j", 300000, 1, b"ok ? (j/n) \r\nabgebrochen !\r\n\r\n"),
    (["turven", "rom.prg", "part.bin"], b"j", 300000, 1, b"Start: $01000\r\nabgebrochen !\r\n\r\n"),
)
# A run of each tool with a standard descriptor closed: (arguments, keys).
CLOSED_RUNS = (
    (["kestro", "G"], b""),
    (["fennik", "A.LZH"], b""),
    (["marlok", "rom.bin", "rom2.prg", "A000"], b"j"),
    (["turven", "rom.prg", "back.bin"], b"j"),
)


def pattern(n, seed=1):
    return bytes((i * 7 + (i >> 8) + seed) & 255 for i in range(n))


class Rows(unittest.TestCase):
    def test_every_tool_has_a_row(self):
        for table in (BANNERS.keys(), {run[0][0] for run in FILE_SIZE_LIMITS}, {run[0][0] for run in CLOSED_RUNS}):
            self.assertEqual(sorted(table | READERS), tools())


class Host(TempDirCase):
    def setUp(self):
        super().setUp()
        self.fixture = self.path("fixture")
        # More list than the list reader holds at once, with a question first:
        # keys read from the list's descriptor would swallow entries.
        lst = b'"lower","1"\r\n' + b"".join(b'"NAME%05d","1"\r\n' % i for i in range(2000))
        self.write("fixture/G/G.LST", lst)
        self.write("fixture/G/1", b"x")
        self.write("fixture/S/S.LST", b'"A","1"\r\n')
        self.write("fixture/S/1", pattern(20000))
        self.write("fixture/A.LZH", level0_member(b"GAME", pattern(200000)) + b"\x00")
        self.write("fixture/rom.bin", pattern(1000000))
        self.write("fixture/rom.prg", b"\x00\x10" + pattern(1000000))
        self.runs = 0

    def run_tool(self, args, stdin=b"", close=(), limit=None):
        """Runs a tool in a fresh copy of the fixture through sh, with the
        descriptors in `close` closed and the console in a file; returns
        (status, console, files of the folder afterwards)."""
        self.runs += 1
        work = self.path("run%d" % self.runs)
        shutil.copytree(self.fixture, work)
        log = os.path.join(self.dir, "log%d" % self.runs)
        closing = " ".join("%d>&-" % fd for fd in close)

        def limited():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        with open(log, "wb") as out:
            p = subprocess.run(["sh", "-c", 'exec "$@" ' + closing, "sh", tool(args[0])] + args[1:], cwd=work,
                               input=stdin, stdout=out, stderr=subprocess.PIPE, preexec_fn=limited,
                               env=dict(os.environ, LC_ALL="C"), timeout=120)
        with open(log, "rb") as f:
            console = f.read()
        return p.returncode, console, tree(work)

    def test_file_size_limit_takes_the_way_of_a_full_disk(self):
        # The console goes to a file under the same limit and stays whole.
        for args, stdin, limit, status, tail in FILE_SIZE_LIMITS:
            with self.subTest(args[0]):
                code, console, _ = self.run_tool(args, stdin, limit=limit)
                self.assertEqual(code, status, console)
                self.assertTrue(console.startswith(BANNERS[args[0]]), console)
                self.assertTrue(console.endswith(tail), console)

    def test_closed_standard_descriptors_are_taken_by_no_file(self):
        # Each run with a descriptor closed does what the run with it open
        # does: the same status, files and (where it is open) console.
        for args, answer in CLOSED_RUNS:
            for fd in (0, 1, 2):
                with self.subTest(program=args[0], closed=fd):
                    stdin = b"" if fd == 0 else answer
                    expected = self.run_tool(args, stdin)
                    code, console, files = self.run_tool(args, stdin, close=[fd])
                    self.assertEqual(code, expected[0], console)
                    self.assertEqual(sorted(files), sorted(expected[2]))
                    for name, data in expected[2].items():
                        self.assertTrue(files[name] == data, name)
                    if fd != 1:
                        self.assertEqual(console, expected[1])
                    else:
                        self.assertEqual(console, b"")
                    if args[0] == "kestro":
                        self.assertEqual(expected[1].count(b"=>"), 2001)


if __name__ == "__main__":
    c64test.main()
