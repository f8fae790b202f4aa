"""Every write of a run fails in turn, by the fault shim: kestro reports the
track, keeps the images finished before, and exits 1; fennik stops with
run-time error 101; marlok and turven end with "abgebrochen !". No input is
ever changed, and no run hangs."""
import hashlib
import os
import shutil
import unittest

from faultlib import EINVAL, EIO, ENOSPC, ENOSYS, EXDEV, SHIM, fault_env, member, pattern, tree
import c64test
from c64test import TempDirCase, run, tool

TIMEOUT = 60
IMAGE = 683 * 256
SECTORS = [0] + [21] * 17 + [19] * 7 + [18] * 6 + [17] * 5
TRACK_START = [0, 0]
for t in range(1, 36):
    TRACK_START.append(TRACK_START[-1] + SECTORS[t] * 256)
TRACK18 = (TRACK_START[18], TRACK_START[19])


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@unittest.skipUnless(SHIM, "C64_FAULT_SHIM is not set (run through ctest)")
class FaultCase(TempDirCase):
    def run_tool(self, args, cwd, env=None, stdin=b""):
        return run([tool(args[0])] + list(args[1:]), cwd, stdin=stdin, timeout=TIMEOUT, env=env)

    def calls(self, args, cwd, file, op="write", stdin=b"", env=None):
        """How many calls of `op` on that file an undisturbed run makes."""
        log = os.path.join(self.dir, "count.log")
        e = dict(env or {}, **fault_env(file, op=op, log=log))
        self.run_tool(args, cwd, e, stdin)
        with open(log) as f:
            n = len(f.readlines())
        os.unlink(log)
        return n


class Kestro(FaultCase):
    """Three images: a full one, then two that end past track 18."""

    FILES = [("FULL", 664 * 254), ("B", 100000), ("C", 5000), ("D", 100000), ("E", 300), ("F", 0), ("G,d", 0)]

    def setUp(self):
        super().setUp()
        self.src = self.path("src", "GAMES")
        lines = []
        for i, (name, size) in enumerate(self.FILES):
            self.write(os.path.join("src", "GAMES", str(i + 1)), pattern(size, i))
            lines.append('"%s","%d"\r\n' % (name, i + 1))
        self.write(os.path.join("src", "GAMES", "GAMES.LST"), "".join(lines).encode())
        self.inputs = tree(self.src)
        self.work = self.path("work")
        shutil.copytree(self.src, os.path.join(self.work, "GAMES"))
        status, self.clean_out = self.run_tool(["kestro", "GAMES"], self.work)
        self.assertEqual(status, 0, self.clean_out)
        self.clean = {n: self.image(n) for n in (1, 2, 3)}
        self.assertFalse(os.path.exists(self.image_path(4)))

    def image_path(self, n):
        return os.path.join(self.work, "GAMES", "GAMES_%d.D64" % n)

    def image(self, n):
        with open(self.image_path(n), "rb") as f:
            return f.read()

    def failing_run(self, env, disk, track, later=()):
        """A run with a fault in image `disk` at `track`: the message, exit 1,
        the lines and images before it as undisturbed; returns that image.
        `later`: the tracks that the same file copy goes on to write, each of
        which meets the full disk again and says so."""
        for n in (1, 2, 3):
            if os.path.exists(self.image_path(n)):
                os.unlink(self.image_path(n))
        status, out = self.run_tool(["kestro", "GAMES"], self.work, env)
        self.assertEqual(status, 1, out)
        lines = out.split(b"\r\n")
        message = b"Fehler beim Schreiben von track %d"
        failures = [line for line in lines if line.startswith(b"Fehler")]
        self.assertEqual(failures[0], message % track)
        self.assertEqual(failures[1:], [message % t for t in later[:len(failures) - 1]])
        at = lines.index(failures[0])
        self.assertEqual(lines[:at], self.clean_out.split(b"\r\n")[:at])
        for n in range(1, disk):
            self.assertEqual(self.image(n), self.clean[n], "image %d" % n)
        self.assertFalse(os.path.exists(self.image_path(disk + 1)))
        return self.image(disk)

    def test_full_disk_at_every_track_write(self):
        # A disk too full to reserve an image: the tracks go out one by one.
        writes = self.calls(["kestro", "GAMES"], self.work, ".D64", env=fault_env(".D64", fallocate=ENOSPC))
        self.assertEqual(writes, 3 * 36)  # 35 tracks appended, track 18 written again
        for short in (False, True):
            for k in range(1, writes + 1):
                with self.subTest(write=k, short=short):
                    disk, j = divmod(k - 1, 36)
                    disk, j = disk + 1, j + 1
                    order = list(range(1, 36)) + [18]  # the writes of one image
                    got = self.failing_run(fault_env(".D64", nth=k, short=short, fallocate=ENOSPC),
                                           disk, order[j - 1], order[j:])
                    # The tracks written before stay as they were; only
                    # track 18 held its placeholder then.
                    size = TRACK_START[j] if j <= 35 else IMAGE
                    if short and j <= 35:
                        size += SECTORS[j] * 128
                    self.assertEqual(len(got), size)
                    cut = lambda b: b[:TRACK18[0]] + b[TRACK18[1]:]  # noqa: E731
                    self.assertEqual(cut(got), cut(self.clean[disk][:size]))
        self.assertEqual({n: d for n, d in tree(self.src).items()}, self.inputs)

    def test_track_by_track_gives_the_bytes_of_a_reserved_image(self):
        # Where no room can be reserved, the same images come out of the
        # other way of writing them.
        for n in (1, 2, 3):
            os.unlink(self.image_path(n))
        status, out = self.run_tool(["kestro", "GAMES"], self.work, fault_env(".D64", fallocate=ENOSPC))
        self.assertEqual((status, out), (0, self.clean_out))
        for n in (1, 2, 3):
            self.assertEqual(self.image(n), self.clean[n], "image %d" % n)

    def test_failing_image_write_at_byte_k(self):
        # With its room reserved an image goes out in one write at the close.
        writes = self.calls(["kestro", "GAMES"], self.work, ".D64")
        if writes != 3:
            self.skipTest("the file system here reserves no room; the per-track test covers it")
        for disk in (1, 2, 3):
            points = sorted(set(TRACK_START[1:36]) | {s + 255 for s in TRACK_START[1:36]} | {IMAGE - 1})
            for offset in points:
                with self.subTest(disk=disk, at=offset):
                    track = next(t for t in range(35, 0, -1) if TRACK_START[t] <= offset)
                    got = self.failing_run(fault_env(".D64", nbytes=(disk - 1) * IMAGE + offset), disk, track)
                    self.assertEqual(got, self.clean[disk][:offset])
            with self.subTest(disk=disk, error="EIO"):
                self.failing_run(fault_env(".D64", nth=disk, errno=EIO), disk, 1)
        self.assertEqual(tree(self.src), self.inputs)

    def test_stop_inside_a_reserved_image_leaves_it_empty(self):
        # A read error in the first file of image 2, at its first and at its
        # second read: a run-time error stop; image 1 is whole, image 2 empty.
        if self.calls(["kestro", "GAMES"], self.work, ".D64") != 3:
            self.skipTest("the file system here reserves no room")
        for nth in (1, 2):
            with self.subTest(read=nth):
                for n in (1, 2, 3):
                    if os.path.exists(self.image_path(n)):
                        os.unlink(self.image_path(n))
                status, out = self.run_tool(["kestro", "GAMES"], self.work,
                                            fault_env("/GAMES/2", op="read", nth=nth, errno=EIO))
                self.assertEqual(status, 162, out)
                self.assertIn(b"\r\nRuntime error 162 at ", out)
                self.assertEqual(self.image(1), self.clean[1])
                self.assertEqual(self.image(2), b"")
                self.assertFalse(os.path.exists(self.image_path(3)))
        self.assertEqual(tree(self.src), self.inputs)

    def test_console_that_cannot_be_written(self):
        # Standard output on a full device: the run stops with error 101.
        with open("/dev/full", "wb") as full:
            import subprocess
            p = subprocess.run([tool("kestro"), "GAMES"], cwd=self.work, stdout=full, stderr=subprocess.PIPE,
                               timeout=TIMEOUT)
        self.assertEqual(p.returncode, 101)


class Fennik(FaultCase):
    """An archive larger than the renamer's output buffer, so that the target
    is written in several pieces."""

    def setUp(self):
        super().setUp()
        members = [(b"game", 70000), (b"Intro,s", 0), (b"DEMO" * 20, 90000), (b"x", 5), (b"LAST ONE", 40000)]
        self.archive = b"".join(member(name, pattern(size, i)) for i, (name, size) in enumerate(members))
        self.write("T.LZH", self.archive)
        self.source_digest = digest(self.path("T.LZH"))
        status, out = self.run_tool(["fennik", "T.LZH"], self.dir)
        self.assertEqual(status, 0, out)
        self.clean = tree(self.path("T"))

    def sweep(self, file, clean, points, env_of, code):
        for k in points:
            with self.subTest(file=file, at=k):
                shutil.rmtree(self.path("T"))
                status, out = self.run_tool(["fennik", "T.LZH"], self.dir, env_of(k))
                self.assertEqual(status, code, out)
                self.assertIn(b"\r\nRuntime error %03d at " % code, out)
                self.assertNotIn(b"abgebrochen", out)
                self.assertEqual(digest(self.path("T.LZH")), self.source_digest)
                got = tree(self.path("T"))
                yield k, got

    def test_target_full_at_byte_k(self):
        size = len(self.clean["T.LZH"])
        self.assertGreater(size, 128 * 1024)
        points = sorted({0, 1, 2, 21, 22, 23, 4095, 4096, 65536, 131071, 131072, 131073, size - 1} |
                        set(range(997, size, 14983)))
        for k, got in self.sweep("/T/T.LZH", self.clean["T.LZH"], points,
                                 lambda k: fault_env("/T/T.LZH", nbytes=k), 101):
            self.assertEqual(got["T.LZH"], self.clean["T.LZH"][:k])

    def test_list_full_at_byte_k(self):
        size = len(self.clean["T.lst"])
        for k, got in self.sweep("/T/T.lst", self.clean["T.lst"], range(0, size),
                                 lambda k: fault_env("/T/T.lst", nbytes=k), 101):
            self.assertEqual(got["T.lst"], self.clean["T.lst"][:k])
            self.assertEqual(got["T.LZH"], self.clean["T.LZH"])

    def test_errors_of_target_and_source(self):
        # (file, operation, error number or None for an empty read, run-time error code)
        cases = [("/T/T.LZH", "write", ENOSPC, 101), ("/T/T.LZH", "write", EIO, 162),
                 ("/T/T.LZH", "close", EIO, 162), ("/T.LZH", "read", EIO, 162), ("/T/T.lst", "close", EIO, 162),
                 ("/T.LZH", "read", None, 100)]
        for file, op, err, code in cases:
            n = self.calls(["fennik", "T.LZH"], self.dir, file, op)
            self.assertGreater(n, 0, (file, op))
            points = sorted({1, (n + 1) // 2, n})
            env_of = lambda k: fault_env(file, op=op, nth=k, errno=err, short=err is None)  # noqa: E731
            for k, got in self.sweep(file, None, points, env_of, code):
                # What was copied before the stop is the start of the whole copy.
                self.assertTrue(self.clean["T.LZH"].startswith(got.get("T.LZH", b"")), (file, op, k))


class Converters(FaultCase):
    """A failing target ends marlok and turven with "abgebrochen !"; the
    target keeps what was written before."""

    DATA = pattern(300000, 7)

    def setUp(self):
        super().setUp()
        self.write("rom.bin", self.DATA)
        self.write("rom.prg", b"\x00\xa0" + self.DATA)
        self.digests = {n: digest(self.path(n)) for n in ("rom.bin", "rom.prg")}

    def check(self, args, expected):
        status, out = self.run_tool(args, self.dir, stdin=b"j")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read("out"), expected)
        size = len(expected)
        for k in sorted({0, 1, 2, 3, 131071, 131072, 131073, size - 1} | set(range(4099, size, 37117))):
            with self.subTest(tool=args[0], at=k):
                os.unlink(self.path("out"))
                status, out = self.run_tool(args, self.dir, fault_env("/out", nbytes=k), stdin=b"j")
                self.assertEqual(status, 1, out)
                self.assertTrue(out.endswith(b"abgebrochen !\r\n\r\n"), out)
                self.assertNotIn(b"Ende:", out)
                self.assertEqual(self.read("out"), expected[:k])
        for op, file, code in (("read", "/" + args[1], 1), ("close", "/out", 162)):
            with self.subTest(tool=args[0], op=op):
                status, out = self.run_tool(args, self.dir, fault_env(file, op=op, nth=1), stdin=b"j")
                self.assertEqual(status, code, out)
                if code == 1:
                    self.assertTrue(out.endswith(b"abgebrochen !\r\n\r\n"), out)
                else:
                    self.assertIn(b"Runtime error 162 at ", out)
        self.assertEqual({n: digest(self.path(n)) for n in ("rom.bin", "rom.prg")}, self.digests)

    def test_turven_copies_through_the_program_where_the_kernel_cannot(self):
        for err, code in ((EXDEV, 0), (EINVAL, 0), (ENOSYS, 0), (ENOSPC, 1), (EIO, 1)):
            with self.subTest(errno=err):
                if os.path.exists(self.path("out")):
                    os.unlink(self.path("out"))
                status, out = self.run_tool(["turven", "rom.prg", "out"], self.dir, fault_env("/out", copy=err),
                                            stdin=b"j")
                self.assertEqual(status, code, out)
                if code == 0:
                    self.assertEqual(self.read("out"), self.DATA)
                else:
                    self.assertTrue(out.endswith(b"abgebrochen !\r\n\r\n"), out)

    def test_marlok_keeps_what_reached_a_failing_target(self):
        self.check(["marlok", "rom.bin", "out", "a000"], b"\x00\xa0" + self.DATA)

    def test_turven_keeps_what_reached_a_failing_target(self):
        self.check(["turven", "rom.prg", "out"], self.DATA)


if __name__ == "__main__":
    c64test.main()
