"""marlok and turven in a real terminal (tmux): the answer is read without
echo, other keys are ignored, Ctrl-C ends the run, and the terminal's
settings come back as they were."""
import os
import shlex
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "pylib"))
import unittest  # noqa: E402

from c64test import TempDirCase, Tmux, tool  # noqa: E402


class Terminal(TempDirCase):
    def start(self, *args, cwd=None):
        t = Tmux(cwd or self.dir)
        self.addCleanup(t.close)
        t.start(" ".join(shlex.quote(a) for a in args))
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
        time.sleep(0.5)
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


if __name__ == "__main__":
    unittest.main()
