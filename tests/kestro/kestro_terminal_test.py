"""kestro in a real terminal (tmux): the Upcase question below the echo line,
keys without echo, the question wiped and the echo line continued, also on
the last row and when the echo line wraps; Ctrl-C and signals at the question."""
import os
import shlex
import signal
import tempfile

import c64test
from c64test import TempDirCase, Tmux, d64_directory, run, tool, wait_until

QUESTION = "       Upcase ? (Yes/No/All/<Esc>) "
HEAD = ("KESTRO.EXE :\nDOS-Files entsprechend Namensliste mit CBM-Namen\nin virtuelles .D64-Diskfile schreiben\n\n"
        "Öffne Namensliste \"GAMES\\GAMES.LST\"\nErzeuge Diskfile \"GAMES\\GAMES_1.D64\"\n")


# The CP437 glyphs of the control bytes used here: a name shows them, it
# must not drive the terminal.
GLYPHS = {"\x1b": "\u2190", "\x07": "\u2022", "\r": "\u266a", "\n": "\u25d9", "\x08": "\u25d8", "\x7f": "\u2302"}


def upcase(s):
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in s)


def echo_start(number, cbm):
    return '"GAMES\\%d" => "%s" ' % (number, shown(cbm))


def shown(s):
    return "".join(GLYPHS.get(c, c) for c in s)


def name_ending_at(number, column):
    """A lower-case CBM name whose echo line's first part ends at `column`."""
    return "e" * (column - len(echo_start(number, "")))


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


class Terminal(TempDirCase):
    def collection(self, names):
        """A fresh folder for one run, with GAMES and its list in it."""
        work = tempfile.mkdtemp(dir=self.dir)
        lst = "".join('"%s","%d"\r\n' % (cbm + ("," + ftype if ftype else ""), i + 1)
                      for i, (cbm, ftype) in enumerate(names))
        os.mkdir(os.path.join(work, "GAMES"))
        with open(os.path.join(work, "GAMES", "GAMES.lst"), "wb") as f:
            f.write(lst.encode("cp437"))
        for i in range(len(names)):
            with open(os.path.join(work, "GAMES", str(i + 1)), "wb") as f:
                f.write(b"data %d" % i)
        return work

    def start(self, work, before="", width=80, height=24, after=""):
        t = Tmux(work, width, height)
        self.addCleanup(t.close)
        t.start(before + shlex.quote(tool("kestro")) + " GAMES" + after)
        return t

    def wait_screen(self, t, text, what):
        rows, cursor = render(text, t.width, t.height)
        try:
            wait_until(lambda: t.rows() == rows and t.cursor() == cursor, what)
        except AssertionError:
            self.assertEqual((t.rows(), t.cursor()), (rows, cursor), what)

    def play(self, entries, before=0, width=80, height=24, ahead=None):
        """Runs kestro on `entries`, rows of (CBM name, type field, keys at its
        question or None when no question is due, name upper-cased); the last
        key answers, those before it must be ignored without echo. `before`
        lines fill the screen first; `ahead` keys are typed before kestro runs."""
        work = self.collection([(cbm, ftype) for cbm, ftype, _, _ in entries])
        prefix = "seq %d; " % before if before else ""
        if ahead:
            # The keys must reach the terminal while it does not echo, and
            # before kestro runs: the shell waits until they are there.
            prefix += ("s=$(stty -g); stty -echo -icanon; printf READY; "
                       "python3 -c 'import select; select.select([0], [], [], 20)'; "
                       "printf '\\r\\033[K'; stty \"$s\"; ")
        t = self.start(work, prefix, width, height)
        if ahead:
            t.wait_for("READY")
            t.keys(*ahead)
        screen = "".join("%d\n" % (i + 1) for i in range(before)) + HEAD
        for number, (cbm, ftype, keys, upper) in enumerate(entries, 1):
            screen += echo_start(number, cbm)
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
        # the second row; narrower terminals wrap them more often.
        entries = [("Game", "s", ["y"], True), (name_ending_at(2, 80), None, ["y"], True),
                   ("wide" * 25, "prg", ["n"], False), (name_ending_at(4, 160), "s", ["y"], True),
                   ("ABC", None, None, False), (name_ending_at(6, 80), None, ["n"], False),
                   ("last", None, ["y"], True)]
        for before, width in ((0, 80), (30, 80), (0, 40), (30, 40), (30, 53)):
            with self.subTest(before=before, width=width):
                self.play(entries, before, width)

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
