"""fennik's member lines on a real terminal: bytes of a name never reach it
as control characters."""

import c64test
import lhatools
from c64test import TempDirCase, Tmux, tool


class Terminal(TempDirCase):
    def test_control_bytes_in_names_are_shown_not_obeyed(self):
        # ESC [2J would clear the screen, BEL ring, 0x9B start a sequence.
        self.write("EVIL.LZH", lhatools.level0_member(b"\x1b[2J\x07\x9b5n\rX", b"data"))
        term = Tmux(self.dir)
        self.addCleanup(term.close)
        term.start(tool("fennik") + " EVIL.LZH")
        self.assertEqual(term.wait_done(), 0)
        screen = term.screen()
        self.assertIn("FENNIK.EXE :", screen)  # not cleared
        self.assertIn("[2J", screen)
        self.assertIn("5n", screen)
        self.assertEqual(self.read("EVIL/EVIL.lst"), b'"\x1b[2J\x07\x9b5n\rX","1"\r\n')


if __name__ == "__main__":
    c64test.main()
