"""lzh2d64's run where it cannot go as planned: workers the system does not
start, folders of the shelf it cannot read or reach, and the lines of the
archives done before a Ctrl-C."""
import os
import shutil

import c64test
from c64test import TempDirCase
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


if __name__ == "__main__":
    c64test.main()
