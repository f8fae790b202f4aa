"""Helpers of the test scripts: the built programs, temporary directories,
runs with captured output, and a real terminal under tmux."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ.get("C64_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "release", "bin"))
SOURCE = os.environ.get("C64_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
SANITIZED = os.environ.get("C64_SANITIZE", "OFF").upper() in ("ON", "1", "TRUE")
IN_CI = os.environ.get("CI") == "true"


def tool(name):
    return os.path.join(BIN, name)


def need(*commands):
    """Skips the test when an outside tool is missing; in CI that is a failure."""
    missing = [c for c in commands if shutil.which(c) is None]
    if missing:
        msg = "outside tool not installed: " + ", ".join(missing)
        if IN_CI:
            raise AssertionError(msg)
        raise unittest.SkipTest(msg)


def run(args, cwd, stdin=b"", timeout=120, env=None):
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


class TempDirCase(unittest.TestCase):
    """A test case with a fresh directory in self.dir."""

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

    def wait_for(self, text, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            s = self.screen()
            if text in s:
                return s
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %r; screen:\n%s" % (text, self.screen()))

    def wait_done(self, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if os.path.exists(self.status_file) and os.path.getsize(self.status_file) > 0:
                self.wait_for("DONE")
                with open(self.status_file) as f:
                    return int(f.read().strip())
            time.sleep(0.05)
        raise AssertionError("program did not end; screen:\n" + self.screen())

    def stty_unchanged(self):
        with open(os.path.join(self.cwd, ".stty_before")) as a, open(self.stty_file) as b:
            return a.read() == b.read()

    def close(self):
        self.tmux("kill-server", check=False)
        try:
            os.unlink(self.sock)
        except OSError:
            pass
