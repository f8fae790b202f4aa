"""The terminal comes back as it was (stty -g) on every way out of a
question: Ctrl-C and Ctrl-\ at each of kestro's questions, SIGTERM, SIGHUP
and Ctrl-\ while a question of kestro, marlok or turven waits, and a
run-time error stop right after a key was read in raw mode; a stop (Ctrl-Z)
at each question gives it back too, and the question goes on with raw keys
after fg; Ctrl-C ends kestro at once while its output pipe is full. A
signal the caller ignored (nohup, a script's trap '') stays ignored at a
question and in a write to a full pipe (lzh2d64's thread for its signals
included), and one it left alone still ends the run."""
import fcntl
import os
import shlex
import shutil
import signal
import subprocess
import unittest

from faultlib import EIO, SHIM, fault_env
import c64test
import lhatools
from c64test import SANITIZED, TempDirCase, Tmux, d64_directory, tool, wait_until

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

    def start(self, args, env=None, before="", after="", redirect=""):
        """Runs the program in tmux, between the shell commands `before` and
        `after`, with the redirections `redirect` of its own; its process id
        lands in .pid. A signal that dumps core leaves no core file."""
        t = Tmux(self.dir)
        self.addCleanup(t.close)
        prefix = ["env"] + ["%s=%s" % kv for kv in (env or {}).items()] if env else []
        inner = " ".join(shlex.quote(a) for a in prefix + [tool(args[0])] + args[1:]) + redirect
        t.start("ulimit -c 0; %ssh -c %s%s" % (before, shlex.quote("echo $$ > .pid; exec " + inner), after))
        return t

    def wait_question(self, t, text):
        """Waits for the question after `text`, and for its raw keys."""
        def asked():
            s = t.screen()
            return text in s and (QUESTION in s or "ok ? (j/n)" in s) and self.raw(t)
        wait_until(asked, lambda: "no question after %r; screen:\n%s" % (text, t.screen()))

    def wait_raw(self, t):
        """Waits until the program has its raw keys again (after fg)."""
        wait_until(lambda: self.raw(t), lambda: "no raw keys; screen:\n" + t.screen())

    def raw(self, t):
        with open(self.path(".stty_before")) as f:
            return t.tty_settings() != f.read()

    def pid(self):
        with open(self.path(".pid")) as f:
            return int(f.read())

    def assert_inputs_untouched(self):
        for name, data in self.inputs.items():
            self.assertEqual(self.read(name), data, name)

    def assert_died_of(self, t, sig):
        """The program died of `sig` with the terminal given back, its inputs
        untouched and no target made."""
        self.assertEqual(t.wait_done(), 128 + sig)
        self.assertTrue(t.stty_unchanged())
        self.assert_inputs_untouched()
        self.assertFalse(os.path.exists(self.path("out")))
        t.close()

    def reach_kestro_question(self, t, n):
        """Answers kestro's questions before the n-th with "n" and waits for it."""
        for i in range(1, n + 1):
            self.wait_question(t, '"GAMES\\%d" => "name %d"' % (i, i))
            if i < n:
                t.literal("n")

    def test_keyboard_signal_at_each_question_of_kestro(self):
        for key, status, shown in (("C-c", 255, QUESTION + " ^C\n"), ("C-\\", 128 + signal.SIGQUIT, QUESTION)):
            for n in (1, 2, 3):
                with self.subTest(key=key, question=n):
                    t = self.start(["kestro", "GAMES"])
                    self.reach_kestro_question(t, n)
                    t.keys(key)
                    self.assertEqual(t.wait_done(), status)
                    self.assertIn(shown, t.screen())
                    self.assertTrue(t.stty_unchanged())
                    self.assert_inputs_untouched()
                    t.close()

    PROGRAMS = [(["kestro", "GAMES"], '"GAMES\\1" => "name 1"', "A"),
                (["marlok", "rom.bin", "out", "a000"], "Start: $a000", "j"),
                (["turven", "rom.prg", "out"], "Zielfile:  out", "j")]

    def test_signal_while_a_question_waits(self):
        # Ctrl-\ (SIGQUIT) comes from the keyboard, the others from outside.
        for args, text, _ in self.PROGRAMS:
            for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
                with self.subTest(program=args[0], signal=sig.name):
                    t = self.start(args)
                    self.wait_question(t, text)
                    if sig == signal.SIGQUIT:
                        t.keys("C-\\")
                    else:
                        os.kill(self.pid(), sig)
                    self.assert_died_of(t, sig)

    # nohup ignores SIGHUP and puts the terminal aside (input, output and
    # errors): the program gets it back through descriptors 3 to 5, which
    # nohup leaves alone. A script's trap '' ignores what it names.
    CALLERS = (("nohup", "nohup ", " 3<&0 4>&1 5>&2", " <&3 >&4 2>&5 3<&- 4>&- 5>&-", [signal.SIGHUP]),
               ("trap", "trap '' INT HUP; ", "", "", ["C-c", signal.SIGHUP]))

    def test_a_signal_the_caller_ignored_stays_ignored(self):
        # Sent while the question waits, the ignored signals change nothing:
        # the key answers it afterwards and the run ends as it would.
        for args, text, answer in self.PROGRAMS:
            for caller, before, after, redirect, signals in self.CALLERS:
                with self.subTest(program=args[0], caller=caller):
                    t = self.start(args, before=before, after=after, redirect=redirect)
                    self.wait_question(t, text)
                    for sig in signals:
                        if sig == "C-c":
                            t.keys(sig)
                        else:
                            os.kill(self.pid(), sig)
                    t.literal(answer)
                    self.assertEqual(t.wait_done(), 0)
                    self.assertTrue(t.stty_unchanged())
                    self.assert_inputs_untouched()
                    if args[0] == "kestro":
                        self.assertEqual(len(d64_directory(self.path("GAMES", "GAMES_1.D64"))), 3)
                        os.unlink(self.path("GAMES", "GAMES_1.D64"))
                    else:
                        os.unlink(self.path("out"))
                    t.close()

    def test_a_signal_left_to_the_program_still_ends_it(self):
        # Beside the ignored ones, SIGTERM ends the run with the terminal given back.
        for args, text, _ in self.PROGRAMS:
            with self.subTest(program=args[0]):
                t = self.start(args, before="trap '' INT HUP; ")
                self.wait_question(t, text)
                os.kill(self.pid(), signal.SIGHUP)
                os.kill(self.pid(), signal.SIGTERM)
                self.assert_died_of(t, signal.SIGTERM)

    @unittest.skipIf(os.environ.get("C64_VALGRIND"), "valgrind does not stop its program at a raised SIGTSTP")
    def test_stop_and_fg_at_a_question(self):
        # While stopped the terminal is as the shell had it; after fg one key
        # without Enter answers, and is not echoed. kestro is stopped at each
        # of its questions, the earlier ones answered "n".
        cases = [(args, text, answer, 1) for args, text, answer in self.PROGRAMS]
        cases += [(self.PROGRAMS[0][0], None, "A", n) for n in (2, 3)]
        for args, text, answer, n in cases:
            with self.subTest(program=args[0], question=n):
                t = self.start(args, before="set -m; ", after="; stty -g > .stopped; printf STOPPED; fg")
                if args[0] == "kestro":
                    self.reach_kestro_question(t, n)
                else:
                    self.wait_question(t, text)
                t.keys("C-z")
                t.wait_for("STOPPED")
                with open(self.path(".stopped")) as a, open(self.path(".stty_before")) as b:
                    self.assertEqual(a.read(), b.read())
                self.wait_raw(t)
                t.literal(answer)
                self.assertEqual(t.wait_done(), 0)
                self.assertTrue(t.stty_unchanged())
                screen = t.screen()
                self.assertNotIn("\n" + answer + "\n", screen)
                if args[0] == "kestro":
                    names = [e[1].rstrip(b"\xa0") for e in d64_directory(self.path("GAMES", "GAMES_1.D64"))]
                    expected = [(b"name %d" if i < n else b"NAME %d") % i for i in (1, 2, 3)]
                    self.assertEqual(names, expected)
                else:
                    self.assertIn("Ende:  $", screen)
                    self.assertTrue(os.path.exists(self.path("out")))
                    os.unlink(self.path("out"))
                t.close()

    def test_ctrl_c_while_the_output_pipe_is_full(self):
        # The reader neither reads nor dies of the Ctrl-C: kestro is stuck in
        # a write when the break comes, and must not be stuck after it.
        lines = b"".join(b'"NAME%05d","1"\r\n' % i for i in range(6000))
        self.write("GAMES/GAMES.LST", lines)
        t = self.start(["kestro", "GAMES"], before="{ ",
                       after="; echo $? > .kestro; } | (trap '' INT; exec sleep 600)")
        def blocked():
            try:
                with open("/proc/%d/wchan" % self.pid()) as f:
                    return "pipe_write" in f.read()
            except (OSError, ValueError):
                return False
        wait_until(blocked, "kestro never filled its pipe")
        t.keys("C-c")
        wait_until(lambda: os.path.exists(self.path(".kestro")) and os.path.getsize(self.path(".kestro")),
                   "kestro did not end after Ctrl-C")
        with open(self.path(".kestro")) as f:
            self.assertEqual(int(f.read()), 255)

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


    # The faults go to the sanitizer's own report in its builds; valgrind
    # keeps the last real-time signal for itself.
    ENDING = ([signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU,
               signal.SIGABRT, signal.SIGTRAP, signal.SIGSYS, signal.SIGRTMIN,
               signal.SIGRTMAX - (1 if os.environ.get("C64_VALGRIND") else 0)]
              + ([] if SANITIZED else [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL]))

    def test_every_signal_that_ends_a_tool_gives_the_terminal_back(self):
        # Each dies of the signal itself, as Ctrl-\ makes it, after the
        # terminal has its settings back.
        cases = [(self.PROGRAMS[0], sig) for sig in self.ENDING]
        cases += [(program, signal.SIGUSR1) for program in self.PROGRAMS[1:]]
        for (args, text, _), sig in cases:
            with self.subTest(program=args[0], signal=int(sig)):
                t = self.start(args)
                self.wait_question(t, text)
                os.kill(self.pid(), sig)
                self.assert_died_of(t, sig)

    @unittest.skipIf(os.environ.get("C64_VALGRIND"), "valgrind does not stop its program at a raised SIGTSTP")
    def test_after_a_stop_the_shells_lines_stay(self):
        # The echo line was measured before the stop; after fg the shell's
        # lines stand below it, and the rest of the echo goes below them.
        for height in (24, 12):  # with room below, and where the screen scrolls
            with self.subTest(height=height):
                t = Tmux(self.dir, height=height)
                self.addCleanup(t.close)
                inner = "exec " + shlex.quote(tool("kestro")) + " GAMES"
                t.start("set -m; sh -c %s; printf 'STOPPED\\n'; fg" % shlex.quote(inner))
                self.wait_question(t, '"GAMES\\1" => "name 1"')
                t.keys("C-z")
                t.wait_for("STOPPED")
                self.wait_raw(t)
                t.literal("y")
                self.wait_question(t, '"GAMES\\2" => "name 2"')
                t.literal("nn")
                self.assertEqual(t.wait_done(), 0)
                rows = t.rows()
                stopped = next(i for i, r in enumerate(rows) if r.startswith("[1]+  Stopped"))
                self.assertEqual(rows[stopped - 2:stopped], ['"GAMES\\1" => "name 1"', "       " + QUESTION])
                again = rows.index("STOPPED")
                # The shell's job line, wrapped where the program's path makes it
                # (a blank at a row's end is not kept).
                self.assertTrue("".join(rows[stopped:again]).replace(" ", "").endswith("kestroGAMES'"),
                                rows[stopped:again])
                self.assertEqual(rows[again + 2:again + 6], [" " * len('"GAMES\\1" => "name 1" ') + '=> "NAME 1"',
                                                             '"GAMES\\2" => "name 2"', '"GAMES\\3" => "name 3"',
                                                             "DONE"])
                t.close()


def stored_member(name, data):
    """A stored level-0 member with its data CRC."""
    fixed = b"-lh0-" + len(data).to_bytes(4, "little") * 2 + b"\x21\x6f\x3b\x23\x20\x00"
    body = fixed + bytes([len(name)]) + name + lhatools.crc16(data).to_bytes(2, "little")
    return bytes([len(body), sum(body) & 0xFF]) + body + data


class HeldInAWrite(TempDirCase):
    """fennik, d64dir and lzh2d64 (which takes its signals on a thread of its
    own) held in a write to a full pipe: the signals their caller ignored,
    sent then, change nothing, and the run gives the output of one left
    alone."""

    F_SETPIPE_SZ = 1031
    CALLERS = (("nohup", ["nohup"], [signal.SIGHUP]),
               ("trap", ["sh", "-c", "trap '' INT HUP; exec \"$@\"", "sh"], [signal.SIGINT, signal.SIGHUP]))

    def setUp(self):
        super().setUp()
        self.write("MANY.LZH", b"".join(stored_member(b"MEMBER%03d" % k, b"x") for k in range(1000)) + b"\x00")
        self.write("G/G.LST", b"".join(b'"NAME %d","%d"\r\n' % (k, k) for k in range(1, 121)))
        for k in range(1, 121):
            self.write("G/%d" % k, bytes([k]) * 10)
        self.assertEqual(c64test.run([tool("kestro"), "G"], self.dir)[0], 0)
        self.shelf = ["S%02d%s.LZH" % (k, "x" * 150) for k in range(60)]
        for k, name in enumerate(self.shelf):
            self.write(name, stored_member(b"GAME", bytes([k]) * 300) + b"\x00")

    def blocked(self, pid):
        """Whether a thread of `pid` waits in a write to a pipe."""
        try:
            for task in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/wchan" % (pid, task)) as f:
                    if "pipe_write" in f.read():
                        return True
        except OSError:
            pass
        return False

    def run_held(self, argv, wrap, signals):
        """Runs argv behind `wrap` into a pipe of one page; once it waits in
        a write, sends `signals`, then reads the pipe to its end."""
        r, w = os.pipe()
        fcntl.fcntl(w, self.F_SETPIPE_SZ, 4096)
        with open(self.path(".err"), "wb") as err:
            p = subprocess.Popen(wrap + [tool(argv[0])] + argv[1:], cwd=self.dir, stdin=subprocess.DEVNULL,
                                 stdout=w, stderr=err, env=dict(os.environ, LC_ALL="C"))
        os.close(w)
        with os.fdopen(r, "rb") as reader:
            wait_until(lambda: self.blocked(p.pid) or p.poll() is not None, "%s never filled its pipe" % argv[0])
            for sig in signals:
                os.kill(p.pid, sig)
            out = reader.read()
        return p.wait(timeout=c64test.PATIENCE), out

    def test_ignored_signals_during_a_write(self):
        image = os.path.join("G", "G_1.D64")
        runs = [["fennik", "MANY.LZH"], ["d64dir", image, image, image], ["lzh2d64", "-j", "2", "-o", "out"] + self.shelf]
        for argv in runs:
            expected = c64test.run([tool(argv[0])] + argv[1:], self.dir)
            self.assertEqual(expected[0], 0, argv[0])
            self.assertGreater(len(expected[1]), 2 * 4096, argv[0])  # more than the pipe holds
            for caller, wrap, signals in self.CALLERS:
                with self.subTest(program=argv[0], caller=caller):
                    for made in ["MANY", "out"]:  # made anew, as in the run left alone
                        shutil.rmtree(self.path(made), ignore_errors=True)
                    self.assertEqual(self.run_held(argv, wrap, signals), expected)


if __name__ == "__main__":
    c64test.main()
