"""kestro as a process when things go wrong: a full disk at a track write, an
image that cannot be created, data files that cannot be read, a broken list,
and the exit statuses; the images finished before must stay whole."""
import os
import resource
import subprocess
import tempfile
import unittest


import collection
import c64test
from c64test import D64_SIZE, TempDirCase, cbmconvert_files, cc1541_check, run, tool
from collection import BLOCK_DATA, D64_FILE_BLOCKS, Entry
from faultlib import ENOSPC, SHIM, fault_env

SECTORS = [0] + [21] * 17 + [19] * 7 + [18] * 6 + [17] * 5


def track_start(track):
    return 256 * sum(SECTORS[1:track])


def failed_tracks(*tracks):
    return b"".join(b"Fehler beim Schreiben von track %d\r\n" % t for t in tracks)


BANNER = (b"KESTRO.EXE :\r\nDOS-Files entsprechend Namensliste mit CBM-Namen\r\n"
          b"in virtuelles .D64-Diskfile schreiben\r\n\r\n")
USAGE = BANNER + b"Aufruf:  KESTRO <Verzeichnisname | Diskname> !!\r\n"
SMALL = Entry("SMALL", None, 100)
WHOLE = Entry("WHOLE", None, D64_FILE_BLOCKS * BLOCK_DATA)
HALF_A, HALF_B = Entry("HALF A", None, 100000, 1), Entry("HALF B", "s", 100000, 2)


class Faults(TempDirCase):
    def games(self, entries):
        """A fresh folder for one run with the collection GAMES in it; the run's
        folder is kept in self.work."""
        self.work = tempfile.mkdtemp(dir=self.dir)
        return collection.write(self.work, "GAMES", entries)

    def kestro(self, *args, limit=None, env=None):
        if limit is None:
            return run([tool("kestro")] + list(args), self.work, timeout=60, env=env)

        # Only the limit: its signal stays at the default action (subprocess
        # gives it back to the child), as a shell's ulimit -f leaves it.
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        p = subprocess.run([tool("kestro")] + list(args), cwd=self.work, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, preexec_fn=limited, env=dict(os.environ, LC_ALL="C"),
                           timeout=60)
        return p.returncode, p.stdout

    def assert_whole(self, image, entries):
        """The image is finished and holds exactly these entries."""
        self.assertEqual(os.path.getsize(image), D64_SIZE, image)
        files = [(n, t, None if t == "D" else d) for n, t, d in cbmconvert_files(image)]
        self.assertEqual(files, sorted(e.read_back() for e in entries), image)
        passed, blocks, _, text = cc1541_check(image)
        self.assertTrue(passed, text)
        self.assertEqual(blocks, [e.blocks for e in entries])

    def test_full_disk_at_a_track_write(self):
        # The size limit makes the disk full at a byte; the failing track is
        # the one in which that byte lies, and each track the copy still
        # leaves fails as well. A rollover's close stops at its first failure.
        for entries, limit, tracks in (
                ([SMALL, WHOLE], 0, [1]),
                ([SMALL, WHOLE], track_start(18) + 1, [18]),
                ([SMALL, WHOLE], track_start(19), [19]),
                ([WHOLE, SMALL], track_start(20) + 300, range(20, 36)),
                ([WHOLE, SMALL], D64_SIZE - 848, [35])):
            with self.subTest(limit=limit, first=entries[0].cbm):
                top = self.games(entries)
                status, out = self.kestro("GAMES", limit=limit)
                self.assertEqual(status, 1, out)
                echo = b'"GAMES\\%d" => "WHOLE" \r\n' % (entries.index(WHOLE) + 1)
                self.assertTrue(out.endswith(echo + failed_tracks(*tracks)), out)
                self.assertEqual(os.path.getsize(os.path.join(top, "GAMES_1.D64")), limit)
                self.assertFalse(os.path.exists(os.path.join(top, "GAMES_2.D64")))

    @unittest.skipUnless(SHIM, "C64_FAULT_SHIM is not set (run through ctest)")
    def test_image_on_a_full_device(self):
        # The fault shim fails every write of that one image, as a full device
        # does, and the room it would reserve, so that tracks are written one
        # by one. HALF B's 394 blocks leave tracks 1 to 19 (18 held in its place).
        for full, entries, tail, finished in (
                ("GAMES_1.D64", [SMALL], b'Erzeuge Diskfile "GAMES\\GAMES_1.D64"\r\n"GAMES\\1" => "SMALL" \r\n'
                 + failed_tracks(1), None),
                ("GAMES_2.D64", [HALF_A, HALF_B, SMALL], b'"GAMES\\2" => "HALF B" (s)\r\n'
                 b'Erzeuge Diskfile "GAMES\\GAMES_2.D64"\r\n' + failed_tracks(*range(1, 20)), [HALF_A])):
            with self.subTest(full):
                top = self.games(entries)
                status, out = self.kestro("GAMES", env=fault_env("/" + full, nth=1, fallocate=ENOSPC))
                self.assertEqual(status, 1, out)
                self.assertTrue(out.endswith(tail), out)
                if finished:
                    self.assert_whole(os.path.join(top, "GAMES_1.D64"), finished)

    def test_image_that_cannot_be_created(self):
        for blocker, number in (("GAMES_1.D64", 1), ("GAMES_2.D64", 2), ("games_2.d64", 2)):
            with self.subTest(blocker):
                top = self.games([HALF_A, HALF_B])
                os.mkdir(os.path.join(top, blocker))
                status, out = self.kestro("GAMES")
                self.assertEqual(status, 1, out)
                self.assertTrue(out.endswith(b'\r\nDiskfile "GAMES\\GAMES_%d.D64" konnte nicht erzeugt werden !\r\n'
                                             % number), out)
                self.assertEqual(b"=>" in out, number > 1)  # no entry is read without an image
                images = sorted(f for f in os.listdir(top) if f.upper().endswith(".D64"))
                if number > 1:
                    self.assert_whole(os.path.join(top, "GAMES_1.D64"), [HALF_A])
                    self.assertEqual(images, sorted(["GAMES_1.D64", blocker]))
                else:
                    self.assertEqual(images, [blocker])

    def test_failing_entry_leaves_the_images_before_it_whole(self):
        # Entry 3 fails after a rollover: image 1 is finished by the rollover,
        # image 2 after the failure, and neither entry 3 nor 4 is in it.
        def missing(top):
            os.unlink(os.path.join(top, "3"))

        def folder(top):
            missing(top)
            os.mkdir(os.path.join(top, "3"))

        def loop(top):
            missing(top)
            os.symlink("3", os.path.join(top, "3"))

        def fifo(top):  # opening it for reading would wait for a writer
            missing(top)
            os.mkfifo(os.path.join(top, "3"))

        def oversized(top):
            with open(os.path.join(top, "3"), "wb") as f:
                f.write(bytes(D64_FILE_BLOCKS * BLOCK_DATA + 1))

        def parent(top):
            rewrite(top, b'"C","3"', b'"C",".."')

        def no_comma(top):
            rewrite(top, b'"C","3"', b'"C" "3"')

        def rewrite(top, old, new):
            path = os.path.join(top, "GAMES.lst")
            with open(path, "rb") as f:
                lst = f.read()
            with open(path, "wb") as f:
                f.write(lst.replace(old, new))

        cannot_open = b'Datei "GAMES\\3" konnte nicht ge\x94ffnet werden !'
        for fault, message in ((missing, cannot_open), (folder, cannot_open), (loop, cannot_open),
                               (fifo, cannot_open),
                               (oversized, b'Datei "GAMES\\3" ist zu gro\xe1 f\x81r ein Diskfile !'),
                               (parent, b'Datei "GAMES\\.." konnte nicht ge\x94ffnet werden !'),
                               (no_comma, b"Fehler in Namensliste: Komma zwischen Namen fehlt !")):
            with self.subTest(fault.__name__):
                top = self.games([HALF_A, HALF_B, Entry("C", None, 10), SMALL])
                fault(top)
                status, out = self.kestro("GAMES")
                self.assertEqual(status, 1, out)
                self.assertTrue(out.endswith(b'Erzeuge Diskfile "GAMES\\GAMES_2.D64"\r\n' + message + b"\r\n"), out)
                self.assert_whole(os.path.join(top, "GAMES_1.D64"), [HALF_A])
                self.assert_whole(os.path.join(top, "GAMES_2.D64"), [HALF_B])
                self.assertFalse(os.path.exists(os.path.join(top, "GAMES_3.D64")))

    def test_exit_statuses(self):
        self.games([SMALL])
        for args, status, images in (
                ([], 2, []), (["GAMES", "MORE"], 2, []), (["/"], 2, []), (["A:"], 2, []),
                (["GAMES"], 0, ["GAMES/GAMES_1.D64"]), (["games/"], 0, ["GAMES/GAMES_1.D64"]),
                (["NOLIST"], 0, ["NOLIST_1.D64"])):
            with self.subTest(args=args):
                before = sorted(os.listdir(self.work))
                code, out = self.kestro(*args)
                self.assertEqual(code, status, out)
                if status == 2:
                    self.assertEqual(out, USAGE)
                    self.assertEqual(sorted(os.listdir(self.work)), before)
                for image in images:
                    self.assert_whole(os.path.join(self.work, image), [] if image.startswith("NOLIST") else [SMALL])
                    os.unlink(os.path.join(self.work, image))


if __name__ == "__main__":
    c64test.main()
