"""An archive's images replace the older set all or nothing: a name taken by
a directory, a rename or the record that fails (a full disk, EACCES, a
sticky directory) and a kill between two steps each leave the older set as
it was, byte for byte, and the user's other files untouched; what a kill
leaves, the next run there undoes (or, where it cannot, says so and touches
nothing)."""
import hashlib
import os
import shutil
import signal
import stat
import subprocess
import unittest

import c64test
from c64test import NOBODY, SANITIZED, TempDirCase, need
from shelflib import VALGRIND, lha, lzh2d64, noise, stored

SHIM = os.environ.get("C64_FAULT_SHIM")
NOTE = (b"lzh2d64: BIG.LZH: note: the older set in BIG was put back: "
        b"a run before this one ended while it replaced it\n")


def snapshot(root):
    """Every entry under root, hidden ones too: a file's SHA-256 (short to
    show where two differ), a directory's "dir"."""
    out = {}
    for d, dirs, names in os.walk(root):
        for n in dirs:
            out[os.path.relpath(os.path.join(d, n), root)] = "dir"
        for n in names:
            with open(os.path.join(d, n), "rb") as f:
                out[os.path.relpath(os.path.join(d, n), root)] = hashlib.sha256(f.read()).hexdigest()
    return out


class Commit(TempDirCase):
    def setUp(self):
        super().setUp()
        need("lha")
        os.makedirs(self.path("work"))
        # Two members of 120,000 bytes each, swapped between the two.
        a, b = noise(120000, 1), noise(120000, 2)
        self.v1 = lha(self.path("work"), "a0q", [("A", a), ("B", b)])
        self.v2 = lha(self.path("work"), "a0q", [("A", b), ("B", a)])
        # Three images' worth: an older, longer set.
        self.three = stored([(b"PART %d" % k, noise(500 * 254, 10 + k)) for k in range(3)])

    def run_on(self, archive, args=(), env=None):
        self.write("BIG.LZH", archive)
        return lzh2d64(list(args) + ["BIG.LZH"], self.dir, env=env)

    def set_up_older(self, archive, args=()):
        """The older set in BIG, with a file of the user's beside it; its snapshot."""
        shutil.rmtree(self.path("BIG"), ignore_errors=True)
        status, _, err = self.run_on(archive, args)
        self.assertEqual(status, 0, err)
        self.write("BIG/NOTES.TXT", b"mine")
        return snapshot(self.path("BIG"))

    def shim(self, **faults):
        if not SHIM or SANITIZED or VALGRIND:
            self.skipTest("no fault shim in this build")
        env = {"LD_PRELOAD": SHIM}
        env.update({"C64_FAULT_" + k: str(v) for k, v in faults.items()})
        return env

    def test_a_name_taken_by_a_directory(self):
        """The issue's two runs: a directory at the list's name (with
        --keep) or at the second image's fails the archive before anything
        moves; the older set keeps every byte."""
        for name, args in (("BIG.lst", ["--keep"]), ("BIG_2.D64", [])):
            with self.subTest(name=name):
                self.set_up_older(self.v1)
                if os.path.exists(self.path("BIG", name)):
                    os.unlink(self.path("BIG", name))
                os.mkdir(self.path("BIG", name))
                older = snapshot(self.path("BIG"))
                status, out, err = self.run_on(self.v2, args)
                self.assertEqual((status, out), (1, b""), err)
                self.assertEqual(err.splitlines()[0],
                                 b"lzh2d64: BIG.LZH: %s cannot be written in BIG: Is a directory" % name.encode())
                self.assertEqual(snapshot(self.path("BIG")), older)

    def older_and_newer(self):
        """An older set of three images, a newer one of two with --keep: two
        names replaced, two new ones (copy and list), one image removed;
        the snapshots of both sets."""
        newer = self.set_up_older(self.v2, ["--keep"])
        older = self.set_up_older(self.three)
        self.assertEqual(sorted(older), ["BIG_1.D64", "BIG_2.D64", "BIG_3.D64", "NOTES.TXT"])
        return older, newer

    def test_a_step_that_fails_puts_the_older_set_back(self):
        """Each of the eight renames failing (a full disk, EACCES), and the
        record that cannot be written: the run fails with its line and the
        older set is as it was."""
        older, newer = self.older_and_newer()
        # The renames in their order: each older file to its backup name,
        # then the new one to its name; the image beyond the new set; the
        # record (the step past which the new set stands).
        names = ["BIG_1.D64"] * 2 + ["BIG_2.D64"] * 2 + ["BIG.LZH", "BIG.lst", "BIG_3.D64", ".lzh2d64-commit"]
        cases = [(dict(RENAME=n + 1, NAME_ERRNO=e), names[n], text)
                 for n in range(len(names)) for e, text in ((28, "No space left on device"), (13, "Permission denied"))]
        cases.append((dict(FILE=".lzh2d64-commit", BYTES=0), ".lzh2d64-commit", "No space left on device"))
        for faults, name, text in cases:
            with self.subTest(faults=faults):
                shutil.rmtree(self.path("BIG"))
                self.set_up_older(self.three)
                status, out, err = self.run_on(self.v2, ["--keep"], env=self.shim(**faults))
                self.assertEqual((status, out), (1, b""), err)
                self.assertEqual(err.splitlines()[0],
                                 b"lzh2d64: BIG.LZH: %s cannot be written in BIG: %s" % (name.encode(), text.encode()))
                self.assertEqual(snapshot(self.path("BIG")), older)
        # In a directory the run makes, a rename that fails leaves not even it.
        shutil.rmtree(self.path("BIG"))
        status, out, err = self.run_on(self.v2, ["--keep"], env=self.shim(RENAME=3))
        self.assertEqual((status, out), (1, b""), err)
        self.assertFalse(os.path.lexists(self.path("BIG")))
        # One rename more than there are fails none.
        self.set_up_older(self.three)
        status, _, err = self.run_on(self.v2, ["--keep"], env=self.shim(RENAME=len(names) + 1))
        self.assertEqual(status, 0, err)
        self.assertEqual(snapshot(self.path("BIG")), newer)

    def killed(self, **faults):
        """The newer set's run killed at the shim's call; the directory's
        snapshot then."""
        status, out, err = self.run_on(self.v2, ["--keep"], env=self.shim(NAME_SIGNAL=signal.SIGKILL, **faults))
        self.assertEqual(status, -signal.SIGKILL, err)
        return snapshot(self.path("BIG"))

    def test_a_kill_between_two_renames(self):
        """Killed at any rename, the run leaves its record; the next run
        there puts the older set back first, with a note: one whose archive
        fails leaves the older set as it was, one that succeeds the newer
        set alone. Killed while the older files are removed, the newer set
        stands and the next run removes the rest."""
        older, newer = self.older_and_newer()
        broken = self.v2[:-5000]
        for n in range(1, 9):
            for archive, status, want in ((broken, 1, older), (self.v2, 0, newer)):
                with self.subTest(rename=n, archive=len(archive)):
                    self.set_up_older(self.three)
                    left = self.killed(RENAME=n)
                    self.assertIn(".lzh2d64-commit", sorted(left))
                    got, _, err = self.run_on(archive, ["--keep"])
                    self.assertEqual(got, status, err)
                    self.assertIn(NOTE, err)
                    self.assertEqual(snapshot(self.path("BIG")), want)
        # The three older files' backups and the record, removed in turn.
        for n in range(1, 5):
            with self.subTest(unlink=n):
                self.set_up_older(self.three)
                left = self.killed(UNLINK=n)
                self.assertIn(".lzh2d64-done", sorted(left))
                self.assertEqual({k: v for k, v in left.items() if not k.startswith(".")}, newer)
                got, _, err = self.run_on(broken, ["--keep"])
                self.assertEqual(got, 1, err)
                self.assertNotIn(b"note:", err)
                self.assertEqual(snapshot(self.path("BIG")), newer)

    def test_a_record_that_cannot_be_read_is_said_and_left(self):
        """A record cut short (as a power loss may leave it) is not
        guessed at: the archive fails with a line and nothing in the
        directory changes."""
        self.set_up_older(self.three)
        self.killed(RENAME=4)
        record = self.path("BIG", ".lzh2d64-commit")
        with open(record, "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\0e\0"), data)
        for cut in (data[:-2], b""):
            with self.subTest(record=cut):
                with open(record, "wb") as f:
                    f.write(cut)
                left = snapshot(self.path("BIG"))
                status, out, err = self.run_on(self.v2, ["--keep"])
                self.assertEqual((status, out), (1, b""), err)
                self.assertEqual(err.splitlines()[0],
                                 b"lzh2d64: BIG.LZH: .lzh2d64-commit in BIG is left from a run that ended early "
                                 b"and cannot be undone: incomplete")
                self.assertEqual(snapshot(self.path("BIG")), left)

    def test_a_sticky_directory_with_a_file_of_another_user(self):
        """As nobody, in a directory every user may write to (mode 1777):
        the first image is nobody's own, the second root's, which nobody
        may not replace. The first one moved is put back."""
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to run as another user")
        if VALGRIND:
            self.skipTest("valgrind's wrappers are root's alone")
        self.set_up_older(self.v1)
        big = self.path("BIG")
        os.chmod(self.dir, 0o755)
        os.chmod(big, 0o1777)
        os.chown(self.path("BIG", "BIG_1.D64"), 65534, 65534)
        older = snapshot(big)
        self.write("BIG.LZH", self.v2)
        p = subprocess.run(NOBODY + [c64test.nobody_tool("lzh2d64"), "BIG.LZH"], cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                           env=dict(os.environ, LC_ALL="C"))
        self.assertEqual((p.returncode, p.stdout), (1, b""), p.stderr)
        self.assertEqual(p.stderr.splitlines()[0],
                         b"lzh2d64: BIG.LZH: BIG_2.D64 cannot be written in BIG: Operation not permitted")
        self.assertEqual(snapshot(big), older)
        self.assertEqual(os.stat(self.path("BIG", "BIG_2.D64")).st_uid, 0)
        self.assertTrue(stat.S_IMODE(os.stat(big).st_mode) == 0o1777)


if __name__ == "__main__":
    unittest.main()
