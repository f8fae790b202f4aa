"""lzh2d64's run where it cannot go as planned: workers the system does not
start, folders of the shelf it cannot read or reach, and the lines of the
archives done before a Ctrl-C."""
import os
import re
import shutil
import signal
import subprocess

import c64test
from c64test import NOBODY, TempDirCase, need
from faultlib import SHIM, fault_env
from shelflib import VALGRIND, lzh2d64, noise, stored

EAGAIN_TEXT = "Resource temporarily unavailable"


def sound(seed):
    return stored([(b"GAME", noise(300, seed)), (b"NOTE,S", b"READY.\r")])


class Run(TempDirCase):
    def need_shim(self):
        if not SHIM or VALGRIND:
            self.skipTest("no fault shim in this run")

    def test_workers_that_cannot_start(self):
        """Threads fail from the nth on (the first thread a run makes is the
        one that takes the ending signals): the run goes on with the workers
        it has and says how many; with none it stops as after Ctrl-C, before
        any archive began."""
        self.need_shim()
        names = ["A%d.LZH" % k for k in range(6)]
        for k, name in enumerate(names):
            self.write(name, sound(k))
        lines = b"".join(b"%s: 2 files -> A%d_1.D64\n" % (n.encode(), k) for k, n in enumerate(names))
        cases = [
            # (the first pthread_create that fails, exit status, the first line of standard error)
            (2, 255, "lzh2d64: no worker thread can be started: " + EAGAIN_TEXT),
            (3, 0, "lzh2d64: only 1 worker thread of 4 could be started: " + EAGAIN_TEXT),
            (4, 0, "lzh2d64: only 2 worker threads of 4 could be started: " + EAGAIN_TEXT),
        ]
        for nth, expected, first in cases:
            with self.subTest(nth=nth):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                os.makedirs(self.path("out"))
                status, out, err = lzh2d64(["-j", "4", "-o", "out"] + names, self.dir, env=fault_env("", threads=nth))
                self.assertEqual(status, expected, err)
                self.assertEqual(err.decode().splitlines()[0], first)
                if expected == 0:
                    self.assertEqual(out, lines)
                    self.assertEqual(sorted(os.listdir(self.path("out"))), ["A%d" % k for k in range(6)])
                else:
                    self.assertEqual(out, b"")
                    self.assertEqual(os.listdir(self.path("out")), [])
                self.assertNotIn(b"terminate", err)

    def as_nobody(self, args):
        """lzh2d64 run by an unprivileged user: (exit status, stdout, stderr)."""
        p = subprocess.run(NOBODY + [c64test.nobody_tool("lzh2d64")] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=c64test.PATIENCE,
                           env=dict(os.environ, LC_ALL="C"))
        return p.returncode, p.stdout, p.stderr

    def deep_folder(self, parent, name, levels):
        """parent/name/name/... `levels` deep, made from the folder above each
        (past the length of a host path); returns its path from parent."""
        fd = os.open(self.path(parent), os.O_RDONLY | os.O_DIRECTORY)
        for _ in range(levels):
            os.mkdir(name, dir_fd=fd)
            sub = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = sub
        with open(os.open("DEEP.LZH", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as f:
            f.write(sound(9))
        os.close(fd)
        return "/".join([name] * levels)

    def test_nothing_on_the_shelf_is_passed_over(self):
        """Run as a user who cannot read every folder: a folder it cannot
        read, a link that leads nowhere, a pipe of an archive's name (not
        opened) and an archive deeper than a host path reaches each fail
        with their line, in their places among the archives; so does a
        folder named as an argument."""
        if os.geteuid() != 0:
            self.skipTest("dropping to another user needs root")
        if VALGRIND:
            self.skipTest("memcheck's wrapper and logs are root's own")
        need("setpriv")
        self.write("shelf/A.LZH", sound(1))
        self.write("shelf/closed/IN.LZH", sound(2))
        self.write("shelf/open/Z.LZH", sound(3))
        os.symlink("gone.lzh", self.path("shelf", "dangling.lzh"))
        os.mkfifo(self.path("shelf", "pipe.lha"))
        deep = self.deep_folder("shelf", "d" * 200, 31)  # the archive: shelf/ and 6,239 bytes
        os.makedirs(self.path("out"))
        for d, dirs, files in os.walk(self.dir):
            os.chmod(d, 0o755)
        os.chmod(self.path("out"), 0o777)
        os.chmod(self.path("shelf", "closed"), 0)
        self.addCleanup(os.chmod, self.path("shelf", "closed"), 0o755)
        status, out, err = self.as_nobody(["-o", "out", "shelf"])
        self.assertEqual(status, 1, err)
        self.assertEqual(out, b"shelf/A.LZH: 2 files -> A_1.D64\nshelf/open/Z.LZH: 2 files -> Z_1.D64\n")
        lines = err.decode().splitlines()
        self.assertEqual(lines[:-1], ["lzh2d64: shelf/closed: cannot be opened: Permission denied",
                                      "lzh2d64: shelf/dangling.lzh: cannot be opened: No such file or directory",
                                      "lzh2d64: shelf/%s/DEEP.LZH: cannot be opened: File name too long" % deep,
                                      "lzh2d64: shelf/pipe.lha: is not a regular file"])
        self.assertTrue(lines[-1].startswith("lzh2d64: 6 archives, 2 images, 4 failed, "), err)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["A", "Z"])
        for argument in ("shelf/closed", "shelf/closed/"):
            with self.subTest(argument=argument):
                status, out, err = self.as_nobody(["-o", "out", argument])
                self.assertEqual((status, out), (1, b""), err)
                lines = err.decode().splitlines()
                self.assertEqual(lines[0], "lzh2d64: %s: cannot be opened: Permission denied" % argument)
                self.assertTrue(lines[1].startswith("lzh2d64: 1 archive, 0 images, 1 failed, "), err)

    def test_ctrl_c_tells_every_archive_done(self):
        """The first archive held at its read, the others done one after
        another by the second worker: Ctrl-C, taken while the first is held,
        cuts the first short; every archive done after it has its line (a
        failure its line on standard error), in argument order, and the
        summary counts them; the run ends as Ctrl-C ends it."""
        self.need_shim()
        names = ["A%03d.LZH" % k for k in range(200)]
        for k, name in enumerate(names):
            self.write("shelf/" + name, b"" if k == 5 else sound(k))
        os.makedirs(self.path("out"))
        env = dict(os.environ, LC_ALL="C", **fault_env("/shelf/A000.LZH", hold=self.path("release")))
        p = subprocess.Popen([c64test.tool("lzh2d64"), "-j", "2", "-o", "out", "shelf"], cwd=self.dir,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.addCleanup(lambda: p.poll() is None and p.kill())

        def images():
            return [d for d in os.listdir(self.path("out")) if os.path.exists(self.path("out", d, d + "_1.D64"))]

        tasks = "/proc/%d/task" % p.pid
        c64test.wait_until(lambda: len(images()) >= 20, lambda: "archives done: %s" % images())
        threads = len(os.listdir(tasks))
        p.send_signal(signal.SIGINT)
        # Taken: the thread that waits for the signal is gone, and so is the
        # second worker; the first stays held.
        c64test.wait_until(lambda: len(os.listdir(tasks)) <= threads - 2, "the signal is not taken")
        with open(self.path("release"), "wb"):
            pass
        out, err = p.communicate(timeout=c64test.PATIENCE)
        self.assertEqual(p.returncode, 255, err)
        lines = out.decode().splitlines()
        told = [re.match(r"shelf/(A[0-9]{3})\.LZH: 2 files -> \1_1\.D64$", line).group(1) for line in lines]
        # The committed directories are those told, each with its image, and no temporary file.
        self.assertEqual(sorted(told), told)
        self.assertEqual(sorted(images()), told)
        self.assertEqual(sorted(os.listdir(self.path("out"))), told)
        for stem in told:
            self.assertEqual(os.listdir(self.path("out", stem)), [stem + "_1.D64"])
        self.assertGreaterEqual(len(told), 20)
        self.assertNotIn("A000", told)
        self.assertEqual(told, ["A%03d" % k for k in range(1, len(told) + 2) if k != 5])
        self.assertEqual(err.decode().splitlines()[:-1],
                         ["lzh2d64: shelf/A005.LZH: no member to put on a disk (is it an LHA archive?)"])
        self.assertTrue(err.decode().splitlines()[-1].startswith(
            "lzh2d64: %d archives, %d images, 1 failed, " % (len(told) + 1, len(told))), err)


if __name__ == "__main__":
    c64test.main()
