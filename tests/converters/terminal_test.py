"""marlok and turven in a real terminal (tmux): the answer is read without
echo, other keys are ignored, Ctrl-C ends the run, and the terminal's
settings come back as they were."""
import os
import shlex

import c64test
from c64test import TempDirCase, Tmux, run, tool


class Terminal(TempDirCase):
    def start(self, *args, cwd=None, before="", after=""):
        t = Tmux(cwd or self.dir)
        self.addCleanup(t.close)
        t.start(before + " ".join(shlex.quote(a) for a in args) + after)
        t.wait_for("ok ? (j/n)")
        return t

    def question_line(self, screen):
        return [line for line in screen.splitlines() if line.startswith("ok ? ")]

    def test_keys_are_not_echoed_and_others_are_ignored(self):
        data = bytes(range(256)) * 32
        self.write("rom.bin", data)
        t = self.start(tool("marlok"), "rom.bin", "rom.prg", "a000")
        t.literal("xy1 ")
        t.keys("Up", "F1", "Enter")
        t.wait_keys_read()
        self.assertFalse(os.path.exists(self.path("rom.prg")))  # still waiting
        t.literal("j")
        self.assertEqual(t.wait_done(), 0)
        screen = t.screen()
        self.assertEqual(self.question_line(screen), ["ok ? (j/n)"])
        self.assertIn("wandelt ROM-images von Binärdatei in CBM-Format\n(fügt Adress-Header hinzu)", screen)
        self.assertIn("Start: $a000\nok ? (j/n)\nEnde:  $bfff\n", screen)
        self.assertTrue(t.stty_unchanged())
        self.assertEqual(self.read("rom.prg"), b"\x00\xa0" + data)

    def test_escape_key_answers_no(self):
        self.write("rom.prg", b"\x00\x10abc")
        t = self.start(tool("turven"), "rom.prg", "back.bin")
        t.keys("Escape")
        self.assertEqual(t.wait_done(), 1)
        self.assertIn("ok ? (j/n)\nabgebrochen !\n", t.screen())
        self.assertTrue(t.stty_unchanged())
        self.assertFalse(os.path.exists(self.path("back.bin")))

    def test_ctrl_c_at_the_question_ends_with_255(self):
        for args in (["marlok", "src", "dst", "1000"], ["turven", "src", "dst"]):
            with self.subTest(args[0]):
                self.write(args[0] + "/src", b"\x00\x10abc")
                t = self.start(tool(args[0]), *args[1:], cwd=self.path(args[0]))
                t.keys("C-c")
                self.assertEqual(t.wait_done(), 255)
                screen = t.screen()
                self.assertEqual(self.question_line(screen), ["ok ? (j/n) ^C"])
                self.assertNotIn("abgebrochen", screen)
                self.assertTrue(t.stty_unchanged())
                self.assertFalse(os.path.exists(self.path(args[0], "dst")))
                t.close()

    def test_question_is_seen_when_the_output_goes_elsewhere(self):
        # The terminal shows the question alone and ends its line after the
        # answer; the transcript is byte for byte what keys from a pipe give.
        self.write("rom.bin", b"\x01\x02\x03")
        self.write("rom.prg", b"\x00\x10abc")
        for args, redirect, key, status in (
                (["marlok", "rom.bin", "out", "a000"], " > log", "j", 0),
                (["turven", "rom.prg", "out"], " > log 2> err", "j", 0),
                (["marlok", "rom.bin", "out", "a000"], " | cat > log", "n", 1),
                (["turven", "rom.prg", "out"], " > log", "C-c", 255)):
            with self.subTest(program=args[0], redirect=redirect, key=key):
                code, expected = run([tool(args[0])] + args[1:], self.dir, stdin=key.encode()[:1],
                                     env={"LC_ALL": "C.UTF-8"})
                if key == "C-c":
                    expected = expected[:expected.index(b"ok ? (j/n) ") + 11] + b"^C\r\n"
                wrote = self.read("out") if code == 0 else None
                if wrote is not None:
                    os.unlink(self.path("out"))
                t = self.start(tool(args[0]), *args[1:], before="set -o pipefail; ", after=redirect)
                self.assertEqual([r for r in t.rows() if r.strip()], ["ok ? (j/n)"])
                t.keys(key)
                self.assertEqual(t.wait_done(), status)
                self.assertEqual([r.rstrip() for r in t.rows() if r.strip()],
                                 ["ok ? (j/n)" + (" ^C" if key == "C-c" else ""), "DONE"])
                self.assertTrue(t.stty_unchanged())
                self.assertEqual(self.read("log"), expected)
                self.assertEqual(self.read("out") if wrote is not None else None, wrote)
                self.assertEqual(os.path.exists(self.path("out")), wrote is not None)
                if "err" in redirect:
                    self.assertEqual(self.read("err"), b"")
                for name in ("out", "log", "err"):
                    if os.path.exists(self.path(name)):
                        os.unlink(self.path(name))
                t.close()


if __name__ == "__main__":
    c64test.main()
