"""lzh2d64 on one worker and on every CPU: on a shelf of 130 archives in
folders (rollovers, notes, broken ones among them) every byte of every file
of the output tree and every line of standard output and standard error are
the same, in text and in JSON, with and without --keep."""
import os
import re

import c64test
from c64test import TempDirCase, tree
from shelflib import VARIANTS, lzh2d64, member0, noise, stored

JOBS = str(len(os.sched_getaffinity(0)))


def shelf():
    """{path: bytes}: 130 archives in three folders, each of its own
    directory name; every tenth is broken, every seventh rolls over."""
    files = {}
    for k in range(130):
        folder = ("a", "b/deeper", "c")[k % 3]
        if k % 10 == 9:
            data = noise(100 + k, k) if k % 20 == 9 else member0(b"CUT", noise(500, k))[:300]
        elif k % 7 == 0:
            data = stored([(b"PART %d" % n, noise(60000, k + n)) for n in range(3)])
        else:
            data = stored([(b"F%d" % n + (b",D" if n == 2 else b",R" if n == 3 else b""), noise(k * 37 % 900 + n, n))
                           for n in range(1 + k % 6)] + [(b"same", b"1"), (b"SAME", b"2")])
        files[os.path.join(folder, "ARC%03d.%s" % (k, ("LZH", "lha", "Lzh")[k % 3]))] = data
    return files


class Determinism(TempDirCase):
    def test_one_worker_and_every_cpu_give_the_same(self):
        for name, data in shelf().items():
            self.write(os.path.join("shelf", name), data)
        runs = [(u, more) for u in VARIANTS for more in ([], ["--keep"], ["--json"])]
        for u, more in runs:
            results = []
            for jobs in ("1", JOBS):
                # Each run in a directory of its own, with the same names.
                run = self.path("run%s%s" % ("".join(u), "".join(more)), jobs)
                os.makedirs(os.path.join(run, "out"))
                status, stdout, stderr = lzh2d64(["-j", jobs, "-o", "out"] + u + more + ["../../shelf"], run)
                # The summary's time is the one thing that may differ.
                stderr = re.sub(rb", [0-9.]+ s\n$", b"", stderr)
                results.append((status, stdout, stderr, tree(run)))
            with self.subTest(u=u, more=more):
                one, every = results
                self.assertEqual(one[0], 1, one[2])
                self.assertEqual(stdout.count(b"\n"), 130 if more == ["--json"] else 117)
                self.assertEqual(one[1], every[1])
                self.assertEqual(one[2], every[2])
                self.assertEqual(sorted(one[3]), sorted(every[3]))
                self.assertEqual(one[3], every[3])
                self.assertGreater(len(one[3]), 117)


if __name__ == "__main__":
    c64test.main()
