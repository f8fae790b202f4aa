"""kestro in a real terminal (tmux): the Upcase question below the echo line,
keys without echo, the question wiped and the echo line continued, also on
the last row, when the echo line wraps and when it holds a UTF-8 path; Ctrl-C
and signals at the question. The continued echo also on a pty whose terminal
reports the cursor as xterm does."""
import codecs
import fcntl
import os
import shlex
import signal
import struct
import subprocess
import tempfile
import termios
import threading

import c64test
from c64test import PATIENCE, TempDirCase, Tmux, d64_directory, run, tool, wait_until

QUESTION = "       Upcase ? (Yes/No/All/<Esc>) "
HEAD = ("KESTRO.EXE :\nDOS-Files entsprechend Namensliste mit CBM-Namen\nin virtuelles .D64-Diskfile schreiben\n\n"
        "Öffne Namensliste \"GAMES\\GAMES.LST\"\nErzeuge Diskfile \"GAMES\\GAMES_1.D64\"\n")


# The CP437 glyphs of the control bytes used here: a name shows them, it
# must not drive the terminal.
GLYPHS = {"\x1b": "\u2190", "\x07": "\u2022", "\r": "\u266a", "\n": "\u25d9", "\x08": "\u25d8", "\x7f": "\u2302"}


def upcase(s):
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in s)


def echo_start(number, cbm, dos=None):
    return '"GAMES\\%s" => "%s" ' % (dos or number, shown(cbm))


def shown(s):
    return "".join(GLYPHS.get(c, c) for c in s)


def name_ending_at(number, column, dos=None):
    """A lower-case CBM name whose echo line's first part ends at `column`."""
    return "e" * (column - len(echo_start(number, "", dos)))


def render(text, width, height):
    """The rows and cursor that an autowrapping terminal shows after `text`
    ("\\n" is a line end as the terminal gets it: carriage return, line feed)."""
    rows = [[] for _ in range(height)]
    r = c = 0
    pending = False  # the last column is written; the next character wraps

    def line_feed():
        nonlocal r
        if r == height - 1:
            rows.pop(0)
            rows.append([])
        else:
            r += 1

    for ch in text:
        if ch == "\n":
            c, pending = 0, False
            line_feed()
            continue
        if pending:
            c, pending = 0, False
            line_feed()
        row = rows[r]
        row.extend(" " * (c + 1 - len(row)))
        row[c] = ch
        if c == width - 1:
            pending = True
        else:
            c += 1
    return ["".join(row).rstrip() for row in rows], (c + 1, r + 1)


class XtermLike:
    """A terminal on a pty that reports the cursor as xterm does: right after
    a row's last column is written, asked where the cursor is, it names that
    column (tmux names the one past it), and the next character wraps. It
    knows what kestro and the shell send: UTF-8 text, CR, LF, the move of the
    cursor and the question for it. The same calls as c64test.Tmux."""

    KEYS = {"Escape": "\x1b", "Enter": "\r", "Space": " "}

    def __init__(self, cwd, width=80, height=24):
        self.cwd, self.width, self.height = cwd, width, height
        self.grid = [[" "] * width for _ in range(height)]
        self.r = self.c = 0
        self.pending = False
        self.decode = codecs.getincrementaldecoder("utf-8")("replace").decode
        self.seq = None
        self.lock = threading.Lock()
        self.master = self.proc = self.pump = None

    def start(self, command):
        self.status_file = os.path.join(self.cwd, ".status")
        script = ("stty -g > .stty_before; %s; echo $? > .status; stty -g > .stty; printf 'DONE'" % command)
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", self.height, self.width, 0, 0))
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
        self.proc = subprocess.Popen(["bash", "--norc", "--noprofile", "-c", script], cwd=self.cwd, env=env,
                                     stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
        self.slave_name = os.ttyname(slave)
        os.close(slave)
        self.pump = threading.Thread(target=self.take_output, daemon=True)
        self.pump.start()

    def take_output(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:  # EIO: no program holds the pty any more
                return
            if not data:
                return
            with self.lock:
                reply = self.feed(data)
            if reply:
                os.write(self.master, reply)

    def feed(self, data):
        reply = b""
        for ch in self.decode(data):
            if self.seq is not None:
                self.seq += ch
                if ch.isalpha():
                    reply += self.control(self.seq)
                    self.seq = None
            elif ch == "\x1b":
                self.seq = ""
            elif ch == "\r":
                self.c, self.pending = 0, False
            elif ch == "\n":
                self.line_feed()
            else:
                if self.pending:
                    self.c = 0
                    self.line_feed()
                self.grid[self.r][self.c] = ch
                self.pending = self.c == self.width - 1
                self.c += 0 if self.pending else 1
        return reply

    def control(self, seq):
        if seq == "[6n":
            return b"\x1b[%d;%dR" % (self.r + 1, self.c + 1)
        if seq.startswith("[") and seq.endswith("H"):
            y, x = (int(v) for v in seq[1:-1].split(";"))
            self.r, self.c, self.pending = y - 1, x - 1, False
        return b""

    def line_feed(self):
        self.pending = False
        if self.r == self.height - 1:
            self.grid.pop(0)
            self.grid.append([" "] * self.width)
        else:
            self.r += 1

    def keys(self, *keys):
        os.write(self.master, "".join(self.KEYS.get(k, k) for k in keys).encode())

    def rows(self):
        with self.lock:
            return ["".join(row).rstrip() for row in self.grid]

    def cursor(self):
        with self.lock:
            return self.c + 1, self.r + 1

    def wait_keys_read(self):
        """Waits until the program has read every key sent so far (raw keys)."""
        def pending():
            fd = os.open(self.slave_name, os.O_RDONLY | os.O_NOCTTY)
            try:
                return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
            finally:
                os.close(fd)
        wait_until(lambda: pending() == 0, "keys left unread")

    def wait_done(self):
        status = self.proc.wait(PATIENCE)
        self.pump.join(PATIENCE)
        with open(self.status_file) as f:
            return int(f.read().strip()) if status == 0 else status

    def stty_unchanged(self):
        with open(os.path.join(self.cwd, ".stty_before")) as a, open(os.path.join(self.cwd, ".stty")) as b:
            return a.read() == b.read()

    def close(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)  # the shell's session: kestro with it
            self.proc.wait()
        if self.pump:
            self.pump.join(10)  # it ends when nothing holds the pty any more
        if self.master is not None:
            os.close(self.master)
            self.master = None


class Terminal(TempDirCase):
    def collection(self, names, dos=None):
        """A fresh folder for one run, with GAMES and its list in it; the data
        files are named 1, 2, ... or by `dos`, in UTF-8."""
        work = tempfile.mkdtemp(dir=self.dir)
        dos = [d.encode() for d in dos] if dos else [b"%d" % (i + 1) for i in range(len(names))]
        lst = b"".join(('"%s",' % (cbm + ("," + ftype if ftype else ""))).encode("cp437") + b'"%s"\r\n' % d
                       for (cbm, ftype), d in zip(names, dos))
        os.mkdir(os.path.join(work, "GAMES"))
        with open(os.path.join(work, "GAMES", "GAMES.lst"), "wb") as f:
            f.write(lst)
        for i, d in enumerate(dos):
            with open(os.path.join(os.fsencode(work), b"GAMES", d), "wb") as f:
                f.write(b"data %d" % i)
        return work

    def start(self, work, before="", width=80, height=24, after="", terminal=Tmux):
        t = terminal(work, width, height)
        self.addCleanup(t.close)
        t.start(before + shlex.quote(tool("kestro")) + " GAMES" + after)
        return t

    def wait_screen(self, t, text, what):
        rows, cursor = render(text, t.width, t.height)
        try:
            wait_until(lambda: t.rows() == rows and t.cursor() == cursor, what)
        except AssertionError:
            self.assertEqual((t.rows(), t.cursor()), (rows, cursor), what)

    def play(self, entries, before=0, width=80, height=24, ahead=None, dos=None, terminal=Tmux):
        """Runs kestro on `entries`, rows of (CBM name, type field, keys at its
        question or None when no question is due, name upper-cased); the last
        key answers, those before it must be ignored without echo. `before`
        lines fill the screen first; `ahead` keys are typed before kestro runs;
        `dos` names the data files; `terminal` is Tmux or XtermLike."""
        work = self.collection([(cbm, ftype) for cbm, ftype, _, _ in entries], dos)
        prefix = "seq %d; " % before if before else ""
        if ahead:
            # The keys must reach the terminal while it does not echo, and
            # before kestro runs: the shell waits until they are there.
            prefix += ("s=$(stty -g); stty -echo -icanon; printf READY; "
                       "python3 -c 'import select; select.select([0], [], [], 20)'; "
                       "printf '\\r\\033[K'; stty \"$s\"; ")
        t = self.start(work, prefix, width, height, terminal=terminal)
        if ahead:
            t.wait_for("READY")
            t.keys(*ahead)
        screen = "".join("%d\n" % (i + 1) for i in range(before)) + HEAD
        for number, (cbm, ftype, keys, upper) in enumerate(entries, 1):
            screen += echo_start(number, cbm, dos and dos[number - 1])
            if keys:
                asking = screen + "\n" + QUESTION
                self.wait_screen(t, asking, "the question for %r" % cbm)
                if len(keys) > 1:
                    t.keys(*keys[:-1])
                    t.wait_keys_read()
                    self.wait_screen(t, asking, "after the ignored keys %r" % (keys[:-1],))
                t.keys(keys[-1])
            if upper:
                screen += '=> "%s" ' % shown(upcase(cbm))
            screen += ("(%s)" % shown(ftype) if ftype else "") + "\n"
        self.assertEqual(t.wait_done(), 0)
        self.wait_screen(t, screen + "DONE", "the screen at the end")
        self.assertTrue(t.stty_unchanged())
        image = os.path.join(work, "GAMES", "GAMES_1.D64")
        names = [e[1].rstrip(b"\xa0").decode("cp437") for e in d64_directory(image)]
        self.assertEqual(names, [(upcase(cbm) if upper else cbm)[:16] for cbm, _, _, upper in entries])

    def test_answers_follow_the_state_of_the_question(self):
        cases = {
            "yes, no, then all: no question any more": [
                ("Game", "s", ["y"], True), ("123", None, None, False), ("Demo", None, ["n"], False),
                ("intro", "prg", ["A"], True), ("LAST", None, None, False), ("end", None, None, True)],
            "J then Esc: never asked again, nothing changed": [
                ("Game", None, ["J"], True), ("Demo", "s", ["Escape"], False), ("intro", None, None, False),
                ("end", "u", None, False)],
            "capital Y and N, only for the name asked about": [
                ("Game", None, ["N"], False), ("Demo", None, ["Y"], True), ("x", None, ["n"], False)],
        }
        for what, entries in cases.items():
            with self.subTest(what):
                self.play(entries)

    def test_other_keys_are_ignored_and_not_echoed(self):
        # Keys without a character arrive as 0 and their PC scan code; F7's
        # scan code is the letter A, so it answers All, as on a PC keyboard.
        other = ["x", "q", "1", "Space", "Enter", "Tab", "BSpace", "C-a", "Up", "Down", "Left", "Right", "Home",
                 "End", "PPage", "NPage", "IC", "DC", "F1", "F2", "F3", "F4", "F5", "F6", "F8", "F9", "F10",
                 "F11", "F12"]
        self.play([("Game", None, other + ["F7"], True), ("demo", None, None, True)])

    def test_echo_line_continues_on_the_last_row_and_when_it_wraps(self):
        # The first parts of the echo lines end short of the last column,
        # exactly at it, past it, and (at 80 columns) exactly at the end of
        # the second row; narrower terminals wrap them more often. Behind a
        # full row tmux reports the column past it, xterm the last one.
        entries = [("Game", "s", ["y"], True), (name_ending_at(2, 80), None, ["y"], True),
                   ("wide" * 25, "prg", ["n"], False), (name_ending_at(4, 160), "s", ["y"], True),
                   ("ABC", None, None, False), (name_ending_at(6, 80), None, ["n"], False),
                   ("last", None, ["y"], True)]
        for terminal in (Tmux, XtermLike):
            for before, width in ((0, 80), (30, 80), (0, 40), (30, 40), (30, 53)):
                with self.subTest(terminal=terminal.__name__, before=before, width=width):
                    self.play(entries, before, width, terminal=terminal)

    def test_echo_line_with_a_utf8_path_continues_at_its_column(self):
        # The data files' names are UTF-8 (characters of two and three bytes),
        # shown as they are, each character one column: the first parts end
        # short of the last column, exactly at it, and (at 80 columns) exactly
        # at the end of the second row.
        dos = ["M\u00fcller-L\u00fcdenscheidt", "J\u00f6rg-\u20ac", "\u00c4rger", "\u00dcber-\u20ac-\u00e9"]
        entries = [("Game", None, ["y"], True), (name_ending_at(2, 80, dos[1]), "s", ["y"], True),
                   (name_ending_at(3, 160, dos[2]), None, ["y"], True), ("last", None, ["n"], False)]
        for terminal in (Tmux, XtermLike):
            for before, width in ((0, 80), (30, 80), (0, 40)):
                with self.subTest(terminal=terminal.__name__, before=before, width=width):
                    self.play(entries, before, width, dos=dos, terminal=terminal)

    def test_control_bytes_of_a_name_show_as_glyphs(self):
        self.play([("\x1b[2J\x1b[Hclear\x07\r\nback\x08\x7f", "s\x1b[7m", ["y"], True), ("after", None, ["n"], False)])

    def test_keys_typed_ahead_answer_the_question(self):
        # The key waits in the terminal while kestro asks for the cursor.
        self.play([("Game", None, None, True), ("demo", None, ["n"], False)], ahead=["y"])

    def test_break_and_signals_at_the_question_restore_the_terminal(self):
        for how, status in (("C-c", 255), (signal.SIGTERM, 128 + signal.SIGTERM),
                            (signal.SIGHUP, 128 + signal.SIGHUP)):
            with self.subTest(getattr(how, "name", how)):
                work = self.collection([("GAME", None), ("Game", None), ("more", None)])
                games = os.path.join(work, "GAMES")
                before = set(os.listdir(games))
                t = self.start(work)
                t.wait_for(QUESTION.rstrip())
                with open(os.path.join(work, ".stty_before")) as f:
                    cooked = f.read()
                # raw keys switched on
                wait_until(lambda: t.tty_settings() != cooked, "no raw keys at the question")
                if how == "C-c":
                    t.keys("C-c")
                else:
                    os.kill(t.program_pid(), how)
                self.assertEqual(t.wait_done(), status)
                self.assertTrue(t.stty_unchanged())
                if how == "C-c":
                    self.assertIn(QUESTION + "^C\nDONE", t.screen())
                self.assertEqual(set(os.listdir(games)), before | {"GAMES_1.D64"})
                t.close()

    def test_question_is_seen_when_the_output_goes_elsewhere(self):
        # The terminal shows the question alone (on standard error, or on
        # /dev/tty when that goes elsewhere too) and wipes it after the
        # answer; the transcript is byte for byte what keys from a pipe give.
        for redirect, key, status, left in (
                (" > log", "y", 0, ""), (" > log 2> err", "y", 0, ""), (" | cat > log", "n", 0, ""),
                (" > log", "C-c", 255, QUESTION + "^C")):
            with self.subTest(redirect=redirect, key=key):
                names = [("Game", None), ("DEMO", None)]
                expected = run([tool("kestro"), "GAMES"], self.collection(names), stdin=key.encode()[:1],
                               env={"LC_ALL": "C.UTF-8"})[1]
                if key == "C-c":
                    expected = expected[:expected.index(QUESTION.encode()) + len(QUESTION)] + b"^C\r\n"
                work = self.collection(names)
                t = self.start(work, after=redirect)
                self.wait_screen(t, QUESTION, "the question alone")
                t.keys(key)
                self.assertEqual(t.wait_done(), status)
                self.wait_screen(t, (left + "\n" if left else "") + "DONE", "the question wiped")
                self.assertTrue(t.stty_unchanged())
                with open(os.path.join(work, "log"), "rb") as f:
                    self.assertEqual(f.read(), expected)
                if "err" in redirect:
                    self.assertEqual(os.path.getsize(os.path.join(work, "err")), 0)
                t.close()


if __name__ == "__main__":
    c64test.main()
