"""fennik on archives from the wild: the LHA corpus of about twenty real
archivers (CMake's C64_LHA_CORPUS, beside the project by default). Every run
must end cleanly; the copy, the list and the member lines must be what a
reading of the headers of its own (lha_oracle) gives, member for member; and
the renamed copy must read, with lhasa, lha and bsdtar, as the original
does, only with the renamed members named 1 to n."""
import os
import shutil
import subprocess
import tempfile
import unittest

import c64test
import lhatools
import lha_oracle
from c64test import IN_CI, LHA_CORPUS as CORPUS, need


def archives():
    found = []
    for where, _, files in os.walk(CORPUS):
        found += [os.path.join(where, f) for f in files if not f.endswith(".md")]
    return sorted(found)


class Corpus(unittest.TestCase):
    def setUp(self):
        if not os.path.isdir(CORPUS):
            msg = "LHA corpus not found at " + CORPUS
            if IN_CI:
                raise AssertionError(msg)
            raise unittest.SkipTest(msg)
        need("lhasa", "lha", "bsdtar")

    def test_every_archive_reads_as_before_with_its_members_numbered(self):
        paths = archives()
        self.assertGreater(len(paths), 200)
        renamed = {}  # level: members renamed
        for path in paths:
            with self.subTest(archive=os.path.relpath(path, CORPUS)):
                for level in self.check(path):
                    renamed[level] = renamed.get(level, 0) + 1
        # The corpus holds members of every level that are renamed now.
        self.assertEqual(sorted(renamed), [0, 1, 2], renamed)

    def check(self, path):
        """Checks fennik's run on one archive; gives the level of each member renamed."""
        cwd = tempfile.mkdtemp(prefix="c64corpus.")
        self.addCleanup(shutil.rmtree, cwd, True)
        status, out, err = lhatools.fennik(path, cwd, timeout=60)
        self.assertEqual(status, 0, out)
        self.assertEqual(err, b"")  # a sanitizer report goes here
        base = os.path.basename(path)
        stem = base.split(".")[0]
        target = os.path.join(cwd, stem, base)
        with open(path, "rb") as f:
            source = f.read()
        with open(target, "rb") as f:
            copy = f.read()

        want, names, lines, members = lha_oracle.expect(source)
        self.assertEqual(lhatools.list_names(os.path.join(cwd, stem, stem + ".lst")), names)
        # Behind the banner and the four lines of the files, up to the closing empty line.
        self.assertEqual(out.split(b"\r\n")[7:-2], lines)
        if copy != want:
            i = next((i for i, (x, y) in enumerate(zip(copy, want)) if x != y), min(len(copy), len(want)))
            self.fail("copy and oracle differ first at %d (sizes %d, %d)" % (i, len(copy), len(want)))

        # Member for member, lhasa reads the renamed ones under their numbers,
        # where it reads the members that the oracle finds (a stub in front of
        # a self-extracting archive may hide more).
        before, after = lhasa_names(path), lhasa_names(target)
        self.assertEqual(len(after), len(before))
        if len(before) == len(members):
            k = 0
            for (kind, _), old, new in zip(members, before, after):
                if kind == "renamed":
                    k += 1
                self.assertEqual(new, str(k) if kind == "renamed" else old)
        self.assertEqual(lhatools.lhasa_contents(target), lhatools.lhasa_contents(path))
        if lhatools.lhasa_test_ok(path):
            self.assertTrue(lhatools.lhasa_test_ok(target))

        # bsdtar refuses a wrong header checksum, and lha a wrong header CRC:
        # what they read before, they must read after.
        status, bsd_before, data_before = lhatools.bsdtar(path)
        if status == 0:
            status, bsd_after, data_after = lhatools.bsdtar(target)
            self.assertEqual(status, 0)
            self.assertEqual(len(bsd_after), len(bsd_before))
            self.assertEqual(data_after, data_before)
        if lhatools.lha_test_ok(path):
            self.assertTrue(lhatools.lha_test_ok(target))
        return [level for kind, level in members if kind == "renamed"]


def lhasa_names(archive):
    """The member names that lhasa lists, in archive order: "lhasa vv" puts
    each on a line of its own, so that wide sizes do not move it."""
    out = subprocess.run(["lhasa", "vv", archive], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=60).stdout.decode("latin-1").split("\n")
    rules = [i for i, line in enumerate(out) if line.startswith("----------")]
    return out[rules[0] + 1:rules[1]:2] if len(rules) >= 2 else []


if __name__ == "__main__":
    c64test.main()
