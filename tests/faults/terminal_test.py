"""The terminal comes back as it was (stty -g) on every way out of a
question: Ctrl-C at each of kestro's questions, SIGTERM and SIGHUP while a
question of kestro, marlok or turven waits, and a run-time error stop right
after a key was read in raw mode."""
import os
import shlex
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from faultlib import EIO, SHIM, fault_env  # noqa: E402
from c64test import TempDirCase, Tmux, tool  # noqa: E402

QUESTION = "Upcase ? (Yes/No/All/<Esc>)"


class Terminal(TempDirCase):
    def setUp(self):
        super().setUp()
        self.inputs = {}
        lines = b"".join(b'"name %d","%d"\r\n' % (i, i) for i in (1, 2, 3))
        for name, data in [("GAMES/GAMES.LST", lines)] + [("GAMES/%d" % i, bytes([i]) * 3000) for i in (1, 2, 3)]:
            self.write(name, data)
            self.inputs[name] = data
        self.write("rom.bin", b"\x01\x02\x03")
        self.write("rom.prg", b"\x00\x10abc")
        self.inputs.update({"rom.bin": b"\x01\x02\x03", "rom.prg": b"\x00\x10abc"})

    def start(self, args, env=None):
        """Runs the program in tmux; its process id lands in .pid."""
        t = Tmux(self.dir)
        self.addCleanup(t.close)
        prefix = ["env"] + ["%s=%s" % kv for kv in (env or {}).items()] if env else []
        inner = " ".join(shlex.quote(a) for a in prefix + [tool(args[0])] + args[1:])
        t.start("sh -c %s" % shlex.quote("echo $$ > .pid; exec " + inner))
        return t

    def wait_question(self, t, text):
        end = time.time() + 20
        while time.time() < end:
            s = t.screen()
            if text in s and (QUESTION in s or "ok ? (j/n)" in s):
                return
            time.sleep(0.05)
        raise AssertionError("no question after %r; screen:\n%s" % (text, t.screen()))

    def pid(self):
        with open(self.path(".pid")) as f:
            return int(f.read())

    def assert_inputs_untouched(self):
        for name, data in self.inputs.items():
            self.assertEqual(self.read(name), data, name)

    def test_ctrl_c_at_each_question_of_kestro(self):
        for n in (1, 2, 3):
            with self.subTest(question=n):
                t = self.start(["kestro", "GAMES"])
                for i in range(1, n):
                    self.wait_question(t, '"GAMES\\%d" => "name %d"' % (i, i))
                    t.literal("n")
                self.wait_question(t, '"GAMES\\%d" => "name %d"' % (n, n))
                t.keys("C-c")
                self.assertEqual(t.wait_done(), 255)
                self.assertIn(QUESTION + " ^C\n", t.screen())
                self.assertTrue(t.stty_unchanged())
                self.assert_inputs_untouched()
                t.close()

    def test_signal_while_a_question_waits(self):
        programs = [(["kestro", "GAMES"], '"GAMES\\1" => "name 1"'),
                    (["marlok", "rom.bin", "out", "a000"], "Start: $a000"),
                    (["turven", "rom.prg", "out"], "Zielfile:  out")]
        for args, text in programs:
            for sig in (signal.SIGTERM, signal.SIGHUP):
                with self.subTest(program=args[0], signal=sig.name):
                    t = self.start(args)
                    self.wait_question(t, text)
                    os.kill(self.pid(), sig)
                    self.assertEqual(t.wait_done(), 128 + sig)
                    self.assertTrue(t.stty_unchanged())
                    self.assert_inputs_untouched()
                    self.assertFalse(os.path.exists(self.path("out")))
                    t.close()

    @unittest.skipUnless(SHIM, "C64_FAULT_SHIM is not set (run through ctest)")
    def test_run_time_error_after_a_raw_key(self):
        # kestro reads the data file only after the answer; marlok closes its
        # target after it.
        cases = [(["kestro", "GAMES"], '"GAMES\\1" => "name 1"', "y", fault_env("/GAMES/1", op="read", nth=1, errno=EIO)),
                 (["marlok", "rom.bin", "out", "a000"], "Start: $a000", "j", fault_env("/out", op="close", nth=1))]
        for args, text, answer, env in cases:
            with self.subTest(program=args[0]):
                t = self.start(args, env)
                self.wait_question(t, text)
                t.literal(answer)
                self.assertEqual(t.wait_done(), 162)
                self.assertIn("Runtime error 162 at ", t.screen())
                self.assertTrue(t.stty_unchanged())
                self.assert_inputs_untouched()
                t.close()


if __name__ == "__main__":
    unittest.main()
