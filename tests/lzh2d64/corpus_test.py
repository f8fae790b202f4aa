"""lzh2d64 held against examples/road.sh on the LHA corpus beside the project
(C64_LHA_CORPUS; skipped when absent): archives of about twenty real
archivers, self-extracting ones and broken ones among them, each by its path.
The images are road.sh's byte for byte, the failures the same."""
import os
import re
import unittest

import c64test
from c64test import LHA_CORPUS, need
from shelflib import VALGRIND, VARIANTS, AgainstRoad, stem


class Corpus(AgainstRoad):
    def setUp(self):
        need("lhasa")
        super().setUp()

    @unittest.skipIf(VALGRIND, "minutes under memcheck; the generated shelf takes the same paths")
    def test_the_corpus(self):
        """Every file of the LHA corpus beside the project, by its path, in
        rounds of archives whose directories differ (road.sh refuses a run
        with two for one)."""
        if not os.path.isdir(LHA_CORPUS):
            raise unittest.SkipTest("no LHA corpus at " + LHA_CORPUS)
        files = sorted(os.path.join(d, n) for d, _, names in os.walk(LHA_CORPUS) for n in names if n != "README.md")
        rounds = []
        for f in files:
            r = next((r for r in rounds if stem(f).upper() not in r), None)
            if r is None:
                r = {}
                rounds.append(r)
            r[stem(f).upper()] = f
        done = 0
        for k, r in enumerate(rounds):
            for u in VARIANTS:
                out, _ = self.against_road("corpus%d%s" % (k, "".join(u)), [], u + list(r.values()), list(r.values()),
                                           jobs="6")
                done += len(re.findall(rb": [0-9]+ files? -> ", out))
        self.assertGreater(done, 2 * 50)


if __name__ == "__main__":
    c64test.main()
