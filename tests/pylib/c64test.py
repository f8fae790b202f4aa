"""Helpers of the test scripts: the built programs, temporary directories,
runs with captured output, and a real terminal under tmux."""
import atexit
import fcntl
import glob
import os
import stat
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(__file__)
BUILD = os.environ.get("C64_BUILD", os.path.join(HERE, "..", "..", "build", "release"))
BIN = os.environ.get("C64_BIN", os.path.join(BUILD, "bin"))
SOURCE = os.environ.get("C64_SOURCE", os.path.join(HERE, "..", ".."))
SANITIZED = os.environ.get("C64_SANITIZE", "OFF").upper() in ("ON", "1", "TRUE")
IN_CI = os.environ.get("CI") == "true"
# The archives from about twenty real archivers (CMake's C64_LHA_CORPUS).
LHA_CORPUS = os.path.normpath(os.environ.get("C64_LHA_CORPUS", os.path.join(SOURCE, "..", "shared", "lha-corpus")))
# The exit status of a script whose every test was skipped (ctest's SKIP_RETURN_CODE).
SKIPPED = 77
# How long a wait for a state goes on before the state counts as never
# coming (a hang): no test relies on a time, so this is only the bound that
# a loaded machine, valgrind or a sanitizer build must stay inside.
PATIENCE = float(os.environ.get("C64_PATIENCE", "600"))


# The prefix that runs a program as the unprivileged user nobody, for what
# root would be allowed (it reads every folder and writes into any). A
# coverage build's counters then go to a folder of that user's: the build's
# own are not its to write, and libgcov would say so on standard error.
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
          "env", "GCOV_PREFIX=" + os.path.join(tempfile.gettempdir(), "c64gcov.nobody")]


_nobody_bin = None


def nobody_tool(name):
    """The built program `name` copied where nobody may run it: the build
    tree may lie in a folder that is its owner's alone (a clone in mktemp's)."""
    global _nobody_bin
    if _nobody_bin is None:
        top = tempfile.mkdtemp(prefix="c64nobody.")
        atexit.register(shutil.rmtree, top, True)
        _nobody_bin = os.path.join(top, "bin")
        os.mkdir(_nobody_bin)
        for d in (top, _nobody_bin):
            os.chmod(d, 0o755)
    copy = os.path.join(_nobody_bin, name)
    if not os.path.exists(copy):
        shutil.copy2(tool(name), copy)
    return copy


def wait_until(ready, what, poll=0.05):
    """Polls `ready()` until it gives a true value and returns that; fails
    with `what()` (a text, or a function that gives one) after PATIENCE."""
    end = time.monotonic() + PATIENCE
    while True:
        got = ready()
        if got:
            return got
        if time.monotonic() > end:
            raise AssertionError(what() if callable(what) else what)
        time.sleep(poll)


def tools():
    """The programs of the set: each has its section-1 man page, man/NAME.1."""
    return sorted(os.path.basename(p)[:-len(".1")] for p in glob.glob(os.path.join(SOURCE, "man", "*.1")))


def gtests():
    """The in-process test binaries, as the build registered them (c64_gtest)."""
    with open(os.path.join(BUILD, "tests", "gtests.txt")) as f:
        return f.read().split()


def tool(name):
    """The built program; one that is not there fails the test, it is no skip."""
    path = os.path.join(BIN, name)
    if not os.access(path, os.X_OK):
        raise AssertionError("program not built: " + path)
    return path


def need(*commands):
    """Skips the test when an outside tool is missing; in CI that is a failure."""
    missing = [c for c in commands if shutil.which(c) is None]
    if missing:
        msg = "outside tool not installed: " + ", ".join(missing)
        if IN_CI:
            raise AssertionError(msg)
        raise unittest.SkipTest(msg)


class _Outcomes(unittest.TextTestResult):
    """Counts the tests and subtests that ran to an end other than a skip."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.ran = 0

    def addSuccess(self, test):
        self.ran += 1
        super().addSuccess(test)

    def addSubTest(self, test, subtest, err):
        self.ran += 1
        super().addSubTest(test, subtest, err)


def main():
    """unittest.main, except that a script of which nothing ran but skips ends
    with SKIPPED: ctest then shows it skipped instead of passed."""
    result = unittest.main(exit=False, testRunner=unittest.TextTestRunner(resultclass=_Outcomes)).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped and result.ran == 0 else 0)


def run(args, cwd, stdin=b"", timeout=PATIENCE, env=None):
    """Runs a program with the C locale; returns (exit status, stdout bytes)."""
    e = dict(os.environ)
    e["LC_ALL"] = "C"
    if env:
        e.update(env)
    p = subprocess.run(args, cwd=cwd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout, env=e)
    if p.stderr and SANITIZED:
        sys.stderr.write(p.stderr.decode("utf-8", "replace"))
    return p.returncode, p.stdout


def run_both(args, cwd, env=None):
    """Runs a program with the C locale and no keys (standard input empty);
    returns (exit status, stdout bytes, stderr bytes)."""
    e = dict(os.environ, LC_ALL="C")
    e.update(env or {})
    p = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=PATIENCE, env=e)
    return p.returncode, p.stdout, p.stderr


class TempDirCase(unittest.TestCase):
    """A test case with a fresh directory in self.dir."""

    def assert_link_target_untouched(self, target, reader, pipe):
        """/dev/null is still the device, and a pipe a link led to is still
        a pipe that nothing was written to (its read end `reader` closed here)."""
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))
        if target == "pipe":
            self.assertEqual(os.read(reader, 1), b"")  # nothing came, and no writer is left
            os.close(reader)
            self.assertTrue(stat.S_ISFIFO(os.lstat(pipe).st_mode))
            os.unlink(pipe)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="c64test.")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class Tmux:
    """One program in a detached tmux session of a fixed size, a real terminal."""

    def __init__(self, cwd, width=80, height=24):
        need("tmux")
        self.name = "c64t%d_%d" % (os.getpid(), int(time.time() * 1000) % 1000000)
        self.sock = os.path.join(tempfile.gettempdir(), self.name + ".sock")
        self.cwd = cwd
        self.width, self.height = width, height

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.sock] + list(args), check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)

    def start(self, command):
        """Starts a shell that runs `command` (a shell string) with a UTF-8 locale,
        then records its exit status and the terminal settings in files."""
        self.status_file = os.path.join(self.cwd, ".status")
        self.stty_file = os.path.join(self.cwd, ".stty")
        script = ("stty -g > .stty_before; %s; echo $? > .status; stty -g > .stty; "
                  "printf 'DONE'; sleep 600") % command
        self.tmux("new-session", "-d", "-s", self.name, "-x", str(self.width), "-y", str(self.height),
                  "-c", self.cwd, "env", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm",
                  "bash", "--norc", "--noprofile", "-c", script)
        self.tmux("set-option", "-t", self.name, "status", "off")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", self.name, *keys)

    def literal(self, text):
        self.tmux("send-keys", "-t", self.name, "-l", text)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", self.name).stdout.decode("utf-8", "replace")

    def wait_for(self, text):
        """Waits until the screen shows `text`; returns the screen."""
        return wait_until(lambda: (lambda s: s if text in s else None)(self.screen()),
                          lambda: "no %r on the screen:\n%s" % (text, self.screen()))

    def wait_done(self):
        """Waits until the program's shell has written its exit status and
        said DONE; returns the status."""
        wait_until(lambda: os.path.exists(self.status_file) and os.path.getsize(self.status_file) > 0,
                   lambda: "program did not end; screen:\n" + self.screen())
        self.wait_for("DONE")
        with open(self.status_file) as f:
            return int(f.read().strip())

    def input_pending(self):
        """The bytes typed into the terminal that no program has read yet (with
        raw keys: a terminal in line mode counts whole lines only). Asking tmux for the terminal first is a round trip through its
        server, so keys it was sent before are in the terminal by then."""
        fd = os.open(self.pane_tty(), os.O_RDONLY | os.O_NOCTTY)
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
        finally:
            os.close(fd)

    def wait_keys_read(self):
        """Waits until the program has read every key sent so far."""
        wait_until(lambda: self.input_pending() == 0, lambda: "keys left unread; screen:\n" + self.screen())

    def pane_tty(self):
        return self.tmux("display-message", "-p", "-t", self.name, "#{pane_tty}").stdout.decode().strip()

    def stty_unchanged(self):
        with open(os.path.join(self.cwd, ".stty_before")) as a, open(self.stty_file) as b:
            return a.read() == b.read()

    def rows(self):
        """The screen as its rows, trailing blanks dropped."""
        return self.screen().split("\n")[:self.height]

    def cursor(self):
        """The cursor's column and row, counted from 1."""
        x, y = self.tmux("display-message", "-p", "-t", self.name, "#{cursor_x} #{cursor_y}").stdout.split()
        return int(x) + 1, int(y) + 1

    def tty_settings(self):
        """The terminal's settings as they are now (stty -g), seen from outside."""
        fd = os.open(self.pane_tty(), os.O_RDONLY | os.O_NOCTTY)
        try:
            return subprocess.run(["stty", "-g"], stdin=fd, stdout=subprocess.PIPE, check=True,
                                  timeout=10).stdout.decode()
        finally:
            os.close(fd)

    def program_pid(self):
        """The process that the shell of start() runs for the command."""
        shell = self.tmux("display-message", "-p", "-t", self.name, "#{pane_pid}").stdout.decode().strip()
        with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
            children = f.read().split()
        if len(children) != 1:
            raise AssertionError("expected one program under the shell, found %r" % children)
        return int(children[0])

    def close(self):
        self.tmux("kill-server", check=False)
        try:
            os.unlink(self.sock)
        except OSError:
            pass


# ---- D64 images as others read them ------------------------------------------

D64_SIZE = 683 * 256
D64_DIRTRACK_START = 17 * 21 * 256  # track 18, sector 0


def tree(root):
    """Every file under root with its bytes, by relative path."""
    files = {}
    for d, _, names in os.walk(root):
        for n in names:
            p = os.path.join(d, n)
            with open(p, "rb") as f:
                files[os.path.relpath(p, root)] = f.read()
    return files


def d64_directory(image):
    """The entries of a D64 image in directory order: (type byte, 16 name bytes,
    start track, start sector, block count). Read by the format's rules alone."""
    with open(image, "rb") as f:
        data = f.read()
    entries = []
    sector, seen = 1, set()
    while sector not in seen:
        seen.add(sector)
        block = data[D64_DIRTRACK_START + 256 * sector:][:256]
        for off in range(0, 256, 32):
            e = block[off:off + 32]
            if e[2]:
                entries.append((e[2], e[5:21], e[3], e[4], e[30] | e[31] << 8))
        if block[0] != 18:
            break
        sector = block[1]
    return entries


def cbmconvert_files(image):
    """The files of a D64 image as cbmconvert extracts them, as PC64 files that
    keep the 16 raw name bytes: a sorted list of (name bytes, type letter, data)."""
    need("cbmconvert")
    out = tempfile.mkdtemp(prefix="c64cbm.")
    try:
        subprocess.run(["cbmconvert", "-P", "-d", os.path.abspath(image)], cwd=out, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        files = []
        for name in os.listdir(out):
            with open(os.path.join(out, name), "rb") as f:
                pc64 = f.read()
            if pc64[:8] != b"C64File\0":
                raise AssertionError("cbmconvert wrote something else than a PC64 file: " + name)
            files.append((pc64[8:24], name[-3].upper(), pc64[26:]))
        return sorted(files)
    finally:
        shutil.rmtree(out, True)


def cc1541_check(image):
    """cc1541's view of a copy of the image: (its validation passed, the block
    counts of the directory listing in order, the blocks free, its output)."""
    need("cc1541")
    work = tempfile.mkdtemp(prefix="c64cc.")
    try:
        copy = os.path.join(work, "check.d64")
        shutil.copyfile(image, copy)
        p = subprocess.run(["cc1541", "-V", "-m", copy], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=60)
        text = p.stdout.decode("latin-1")
        lines = text.splitlines()
        blocks = [int(line.split()[0]) for line in lines if line[:1].isdigit() and '"' in line
                  and "blocks free" not in line][1:]  # the first is the disk's header line
        free = [int(line.split()[0]) for line in lines if line.endswith("blocks free.")]
        return "validation passed" in text, blocks, free[0] if free else None, text
    finally:
        shutil.rmtree(work, True)
