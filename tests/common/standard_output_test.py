"""The tools that talk as Linux tools do (d64dir, lzh2d64) when standard
output cannot be written: a full disk is said in one line on standard error
and ends the run with 101; with standard error failing as well, or closed,
the status alone tells it; a reader that went away (EPIPE) is no error to
tell."""
import os
import subprocess

import c64test
import lhatools
from c64test import TempDirCase, tool

FULL = "/dev/full"
SAID = {"C": "standard output cannot be written: No space left on device\n",
        "de": "die Standardausgabe kann nicht geschrieben werden: "}


def stored_member(name, data):
    """A stored level-0 member with its data CRC."""
    fixed = b"-lh0-" + len(data).to_bytes(4, "little") * 2 + b"\x21\x6f\x3b\x23\x20\x00"
    body = fixed + bytes([len(name)]) + name + lhatools.crc16(data).to_bytes(2, "little")
    return bytes([len(body), sum(body) & 0xFF]) + body + data


class StandardOutput(TempDirCase):
    def setUp(self):
        super().setUp()
        self.write("G/G.LST", b'"NAME","1"\r\n')
        self.write("G/1", b"data")
        self.assertEqual(c64test.run([tool("kestro"), "G"], self.dir)[0], 0)
        self.write("A.LZH", stored_member(b"GAME", b"game bytes") + b"\x00")
        self.runs = [["d64dir", os.path.join("G", "G_1.D64")], ["lzh2d64", "-o", "out", "A.LZH"]]

    def run_tool(self, argv, stdout, stderr, language=None):
        env = dict(os.environ, LC_ALL="C.UTF-8" if language else "C")
        if language:
            env["LANGUAGE"] = language
        p = subprocess.run([tool(argv[0])] + argv[1:], cwd=self.dir, stdin=subprocess.DEVNULL, stdout=stdout,
                           stderr=stderr, env=env, timeout=c64test.PATIENCE)
        return p.returncode, p.stderr

    def test_a_full_standard_output_is_said(self):
        for argv in self.runs:
            for language in (None, "de"):
                with self.subTest(program=argv[0], language=language), open(FULL, "wb") as full:
                    status, err = self.run_tool(argv, full, subprocess.PIPE, language)
                    self.assertEqual(status, 101)
                    said = SAID[language or "C"]
                    line = err.decode()
                    self.assertTrue(line.startswith(argv[0] + ": " + said) and line.count("\n") == 1, line)
                    if not language:
                        self.assertEqual(line, argv[0] + ": " + said)

    def test_without_a_standard_error_the_status_alone(self):
        # Standard error full, or closed (the program puts /dev/null there).
        for argv in self.runs:
            for closed in (False, True):
                with self.subTest(program=argv[0], closed=closed), open(FULL, "wb") as full:
                    p = subprocess.run([tool(argv[0])] + argv[1:], cwd=self.dir, stdin=subprocess.DEVNULL,
                                       stdout=full, stderr=None if closed else full,
                                       preexec_fn=(lambda: os.close(2)) if closed else None,
                                       env=dict(os.environ, LC_ALL="C"), timeout=c64test.PATIENCE)
                    self.assertEqual(p.returncode, 101)

    def test_a_reader_that_went_away_is_no_error_to_tell(self):
        for argv in self.runs:
            with self.subTest(program=argv[0]):
                r, w = os.pipe()
                os.close(r)
                try:
                    status, err = self.run_tool(argv, w, subprocess.PIPE)
                finally:
                    os.close(w)
                self.assertEqual((status, err), (32, b""))  # EPIPE's code, as a run-time error gives it


if __name__ == "__main__":
    c64test.main()
