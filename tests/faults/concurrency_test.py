"""Several kestro and fennik runs at once, each in its own directory (a
collection processed with xargs -P), leave the same bytes and print the same
lines as the same runs one after the other."""
import os
import subprocess

from faultlib import member, pattern, tree
import c64test
from c64test import BIN, TempDirCase, need

COLLECTIONS = 8
# The road of a collection: rename the archive, unpack it with an outside
# archiver, write the images.
ROAD = """set -e
cd "$1"
name=$(basename "$1")
"$C64_BIN/fennik" "$name.LZH" > fennik.out
(cd "$name" && lhasa xq "$name.LZH")
"$C64_BIN/kestro" "$name" > kestro.out < /dev/null
"""


class Concurrency(TempDirCase):
    def test_parallel_runs_give_the_bytes_of_sequential_runs(self):
        need("lhasa", "xargs")
        with open(self.path("road.sh"), "w") as f:
            f.write(ROAD)
        # Two or three images each, names that are asked about and some not.
        for i in range(COLLECTIONS):
            sizes = [(i * 7919 + k * 35013) % 120000 for k in range(5 + i % 3)] + [0, 254]
            names = [b"file %d" % k if k % 2 else b"FILE%d" % k for k in range(len(sizes))]
            archive = b"".join(member(n, pattern(s, i * 100 + k)) for k, (n, s) in enumerate(zip(names, sizes)))
            for side in ("seq", "par"):
                self.write(os.path.join(side, "C%d" % i, "C%d.LZH" % i), archive + b"\x00")
        env = dict(os.environ, C64_BIN=os.path.abspath(BIN), LC_ALL="C")
        dirs = [self.path(side, "C%d" % i) for side in ("seq", "par") for i in range(COLLECTIONS)]
        for d in dirs[:COLLECTIONS]:
            subprocess.run(["sh", self.path("road.sh"), d], check=True, env=env, timeout=120)
        subprocess.run(["xargs", "-P", str(COLLECTIONS), "-n", "1", "sh", self.path("road.sh")],
                       input="\n".join(dirs[COLLECTIONS:]).encode(), check=True, env=env, timeout=300)
        seq, par = tree(self.path("seq")), tree(self.path("par"))
        self.assertEqual(sorted(seq), sorted(par))
        for name in seq:
            self.assertEqual(seq[name], par[name], name)
        images = [n for n in seq if n.endswith(".D64")]
        self.assertGreaterEqual(len(images), 2 * COLLECTIONS)


if __name__ == "__main__":
    c64test.main()
