"""fennik on archives from the wild: the LHA corpus of about twenty real
archivers (CMake's C64_LHA_CORPUS, beside the project by default). Every run
must end cleanly, and the renamed copy must read, with lhasa and bsdtar, as
the original does, only with the recognised level-0 members named 1 to n."""
import os
import shutil
import tempfile
import unittest

import c64test
import lhatools
from c64test import IN_CI, LHA_CORPUS as CORPUS, need


def archives():
    found = []
    for where, _, files in os.walk(CORPUS):
        found += [os.path.join(where, f) for f in files if not f.endswith(".md")]
    return sorted(found)


def shown(name):
    """A list name as lhasa shows it: up to a NUL, "/" for "\\", and lower
    case when the name has no lower-case letter (MS-DOS origin)."""
    s = name.split(b"\0")[0].decode("latin-1").replace("\\", "/")
    return s.lower() if s == s.upper() else s


class Corpus(unittest.TestCase):
    def setUp(self):
        if not os.path.isdir(CORPUS):
            msg = "LHA corpus not found at " + CORPUS
            if IN_CI:
                raise AssertionError(msg)
            raise unittest.SkipTest(msg)
        need("lhasa", "bsdtar")

    def test_every_archive_reads_as_before_with_level0_members_numbered(self):
        paths = archives()
        self.assertGreater(len(paths), 200)
        for path in paths:
            with self.subTest(archive=os.path.relpath(path, CORPUS)):
                self.check(path)

    def check(self, path):
        cwd = tempfile.mkdtemp(prefix="c64corpus.")
        self.addCleanup(shutil.rmtree, cwd, True)
        status, out, err = lhatools.fennik(path, cwd, timeout=60)
        self.assertEqual(status, 0, out)
        self.assertEqual(err, b"")  # a sanitizer report goes here
        base = os.path.basename(path)
        stem = base.split(".")[0]
        target = os.path.join(cwd, stem, base)
        names = lhatools.list_names(os.path.join(cwd, stem, stem + ".lst"))

        before, after = lhatools.lhasa_names(path), lhatools.lhasa_names(target)
        self.assertEqual(len(after), len(before))
        last = 0
        for old, new in zip(before, after):
            if new == old:
                continue
            # A renamed member: the next number, and the list keeps its name.
            self.assertTrue(new.isdigit() and int(new) > last, (old, new))
            last = int(new)
            self.assertLessEqual(last, len(names))
            self.assertTrue(old.startswith(shown(names[last - 1])[:80]), (old, names[last - 1]))
        self.assertEqual(lhatools.lhasa_contents(target), lhatools.lhasa_contents(path))
        if lhatools.lhasa_test_ok(path):
            self.assertTrue(lhatools.lhasa_test_ok(target))

        # bsdtar refuses a wrong header checksum: what it read before, it
        # must read after.
        status, bsd_before, data_before = lhatools.bsdtar(path)
        if status == 0:
            status, bsd_after, data_after = lhatools.bsdtar(target)
            self.assertEqual(status, 0)
            self.assertEqual(len(bsd_after), len(bsd_before))
            self.assertEqual(data_after, data_before)


if __name__ == "__main__":
    c64test.main()
