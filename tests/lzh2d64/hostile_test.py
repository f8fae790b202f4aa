"""lzh2d64 against archives and directories made to hurt: the tricks road.sh
was hardened against, a bomb, planted links, clashing names, and an archive
road.sh cannot take at all."""
import os
import shutil
import subprocess
import time
import unittest

import c64test
from c64test import SANITIZED, TempDirCase, cc1541_check, need, tree
from collection import image_name
from shelflib import (DISK_BYTES, VALGRIND, lha, level2_header, lzh2d64, lzh2d64_rss, member0, noise, road,
                      stored, with_area)

ZERO_MEMBER = 256 << 20  # each member of the bomb unpacks to 256 MB of zeros
MEMBERS = 250000  # what one image's directory holds 144 of


def plain(name):
    """One small sound archive."""
    return stored([(b"GAME", noise(300, len(name))), (b"NOTE,S", b"READY.\r")])


class Hostile(TempDirCase):
    def files(self, folder="."):
        """Every entry under folder (links and directories too), by path."""
        out = set()
        for d, dirs, names in os.walk(self.path(folder)):
            for n in dirs + names:
                out.add(os.path.relpath(os.path.join(d, n), self.path(folder)))
        return out

    def test_what_fennik_renames_is_what_is_unpacked(self):
        need("lha")
        os.makedirs(self.path("work"))
        game0 = lha(self.path("work"), "c0q", [("GAME", noise(700, 1))])
        cases = [
            # (archive, bytes, the reason's words): a level-2 member named 1,
            # an end mark, then a level-0 GAME that only fennik reads.
            ("TRICK.LZH", lha(self.path("work"), "c2q", [("1", noise(100, 2))]) + game0, b"liblhasa finds 1"),
            # A level-0 member with an extended area of its own that fennik
            # leaves alone: it renames the GAME behind it.
            ("AREA.LZH", with_area(b"1", noise(100, 3)) + b"\x00" + game0, b"in no member liblhasa reads"),
        ]
        for archive, data, words in cases:
            with self.subTest(archive=archive):
                self.write(archive, data)
                os.makedirs(self.path("out"))
                status, out, err = lzh2d64(["-o", "out", archive], self.dir)
                self.assertEqual(status, 1, err)
                self.assertEqual(out, b"")
                self.assertIn(b"lzh2d64: %s: " % archive.encode(), err)
                self.assertIn(words, err)
                self.assertEqual(self.files("out"), set())
                os.rmdir(self.path("out"))

    def test_a_bomb_is_refused_before_it_is_unpacked(self):
        need("lha")
        # lha packs 256 MB of zeros (a sparse file) into about 2 KB; the
        # member is copied eight times under level-0 headers of its own.
        work = self.path("work")
        os.makedirs(work)
        with open(os.path.join(work, "ZEROS"), "wb") as f:
            f.truncate(ZERO_MEMBER)
        subprocess.run(["lha", "c2o5q", "Z.LZH", "ZEROS"], cwd=work, check=True, timeout=120)
        with open(os.path.join(work, "Z.LZH"), "rb") as f:
            z = f.read()
        header, packed, size, crc = level2_header(z)
        self.assertEqual(size, ZERO_MEMBER)
        data = z[header:header + packed]
        bomb = b"".join(member0(b"ZERO%d" % k, data, method=b"-lh5-", size=size, crc=crc) for k in range(8)) + b"\x00"
        self.assertLess(len(bomb), 20000)
        self.write("BOMB.LZH", bomb)
        os.makedirs(self.path("tmp"))
        os.makedirs(self.path("out"))
        start = time.monotonic()
        status, out, err, rss = lzh2d64_rss(["-o", "out", "BOMB.LZH"], self.dir, env={"TMPDIR": self.path("tmp")})
        took = time.monotonic() - start
        self.assertEqual(status, 1, err)
        self.assertIn(b"lzh2d64: BOMB.LZH: member 1 unpacks to %d bytes, more than a disk holds (%d)\n"
                      % (ZERO_MEMBER, DISK_BYTES), err)
        if not VALGRIND:
            self.assertLess(took, 5)
        self.assertEqual(self.files("out") | self.files("tmp"), set())
        if not SANITIZED and not VALGRIND:  # the sanitizers' shadow memory counts too
            self.assertLess(rss, 64 << 10)
        # A header that lies the other way: the same zeros said to be 1,000
        # bytes are unpacked no further than that.
        self.write("LIAR.LZH", member0(b"ZERO", data, method=b"-lh5-", size=1000, crc=0) + b"\x00")
        status, out, err = lzh2d64(["-o", "out", "LIAR.LZH"], self.dir)
        self.assertEqual((status, out), (0, b"LIAR.LZH: 1 file -> LIAR_1.D64\n"), err)

    def test_a_planted_link_is_replaced_never_written_through(self):
        """A link where an image, the copy, the list or a temporary file goes
        (to a file outside, to /dev/null, to a pipe): the link's target keeps
        its bytes; the image is written as a file of its own."""
        self.write("GAMES.LZH", plain("GAMES"))
        os.makedirs(self.path("clean"))
        status, out, err = lzh2d64(["--keep", "-o", self.path("clean"), "GAMES.LZH"], self.dir)
        self.assertEqual(status, 0, err)
        clean = tree(self.path("clean", "GAMES"))
        self.assertEqual(sorted(clean), ["GAMES.LZH", "GAMES.lst", "GAMES_1.D64"])
        places = ["GAMES_1.D64", "games_1.d64", "GAMES.lst", "GAMES.LZH"]
        for place in places:
            for target in ("file", "/dev/null", "pipe"):
                with self.subTest(place=place, target=target):
                    run = self.path("run")
                    shutil.rmtree(run, True)
                    os.makedirs(os.path.join(run, "GAMES"))
                    victim = self.write("victim", b"USER NOTES\n")
                    reader = None
                    if target == "pipe":
                        pipe = self.path("fifo")
                        os.mkfifo(pipe)
                        reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
                        os.symlink(pipe, os.path.join(run, "GAMES", place))
                    else:
                        os.symlink(victim if target == "file" else target, os.path.join(run, "GAMES", place))
                    status, out, err = lzh2d64(["--keep", "-o", run, "GAMES.LZH"], self.dir)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(self.read("victim"), b"USER NOTES\n")
                    self.assert_link_target_untouched(target, reader, self.path("fifo"))
                    got = tree(os.path.join(run, "GAMES"))
                    # The link's own name in another letter case is the one used.
                    expected = {(place if p.upper() == place.upper() else p): v for p, v in clean.items()}
                    self.assertEqual(got, expected)
                    self.assertFalse(any(os.path.islink(os.path.join(run, "GAMES", n))
                                         for n in os.listdir(os.path.join(run, "GAMES"))))

    def test_a_planted_link_where_the_temporary_file_goes(self):
        """The temporary names hold the process id: with the next id set
        (root only) the links wait where the run's temporary files go."""
        try:
            with open("/proc/sys/kernel/ns_last_pid", "r+") as f:
                last = int(f.read())
        except OSError as e:
            raise unittest.SkipTest("the next process id cannot be set: %s" % e)
        self.write("GAMES.LZH", plain("GAMES"))
        victim = self.write("victim", b"USER NOTES\n")
        for attempt in range(5):
            pid = last + 100 + attempt * 100
            if pid >= 32768:
                pid = 1000 + attempt
            shutil.rmtree(self.path("out"), True)
            os.makedirs(self.path("out", "GAMES"))
            for name in ("GAMES_1.D64", "GAMES.LZH", "GAMES.lst"):
                for serial in range(4):
                    os.symlink(victim, self.path("out", "GAMES", ".%s.%d-%d.part" % (name, pid, serial)))
            with open("/proc/sys/kernel/ns_last_pid", "w") as f:
                f.write(str(pid - 1))
            p = subprocess.Popen([c64test.tool("lzh2d64"), "--keep", "-j", "1", "-o", "out", "GAMES.LZH"],
                                 cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=dict(os.environ, LC_ALL="C"))
            out, err = p.communicate(timeout=60)
            if p.pid == pid:
                break
        else:
            raise unittest.SkipTest("the process did not get the id set")
        self.assertEqual(self.read("victim"), b"USER NOTES\n")
        # Refused (the name is taken) or written beside: never through the link.
        self.assertIn(p.returncode, (0, 1), err)
        if p.returncode == 1:
            self.assertIn(b"lzh2d64: GAMES.LZH: ", err)
            self.assertEqual(out, b"")
        left = {n for n in os.listdir(self.path("out", "GAMES")) if not os.path.islink(self.path("out", "GAMES", n))}
        self.assertEqual(left, {"GAMES_1.D64", "GAMES.LZH", "GAMES.lst"} if p.returncode == 0 else set())

    def test_an_output_directory_that_is_a_link_is_refused(self):
        self.write("GAMES.LZH", plain("GAMES"))
        self.write("DEMOS.LZH", plain("DEMOS"))
        os.makedirs(self.path("elsewhere"))
        for link in ("GAMES", "games"):
            with self.subTest(link=link):
                os.makedirs(self.path("out"))
                os.symlink(self.path("elsewhere"), self.path("out", link))
                status, out, err = lzh2d64(["-o", "out", "GAMES.LZH", "DEMOS.LZH"], self.dir)
                self.assertEqual(status, 1, err)
                self.assertEqual(out, b"DEMOS.LZH: 2 files -> DEMOS_1.D64\n")
                self.assertIn(b"lzh2d64: GAMES.LZH: the output directory ", err)
                self.assertIn(b"is a symbolic link\n", err)
                self.assertEqual(os.listdir(self.path("elsewhere")), [])
                shutil.rmtree(self.path("out"))
        # road.sh, for its part, writes through the link.
        os.makedirs(self.path("road"))
        shutil.copy(self.path("GAMES.LZH"), self.path("road"))
        os.symlink(self.path("elsewhere"), self.path("road", "GAMES"))
        self.assertEqual(road(["GAMES.LZH"], self.path("road"))[:2], (0, b"GAMES.LZH: 2 files -> GAMES_1.D64\n"))
        self.assertIn("GAMES_1.D64", os.listdir(self.path("elsewhere")))

    def test_two_archives_for_one_directory(self):
        """The second in argument order fails before anything starts, the
        first is done; road.sh refuses the whole run instead."""
        self.write("GAMES.LZH", plain("GAMES"))
        self.write("other/Games.lha", plain("other"))
        self.write("DL/games.1.lzh", plain("DL"))
        cases = [
            # (the second archive as named, its directory, it can be opened)
            ("other/Games.lha", "Games", True),  # another path, another letter case
            ("C:GAMES.LZH", "GAMES", True),  # a drive
            ("DL/games.1.lzh", "games", True),  # a second "."
            ("C:\\DL\\games.1.lzh", "games", False),  # a DOS path
        ]
        for second, directory, opens in cases:
            with self.subTest(second=second):
                out_dir = self.path("out")
                shutil.rmtree(out_dir, True)
                os.makedirs(out_dir)
                status, out, err = lzh2d64(["-o", "out", "GAMES.LZH", second], self.dir)
                self.assertEqual(status, 1, err)
                self.assertEqual(out, b"GAMES.LZH: 2 files -> GAMES_1.D64\n")
                self.assertIn(b"lzh2d64: %s: its output directory %s is also that of GAMES.LZH\n"
                              % (second.encode(), directory.encode()), err)
                self.assertNotIn(b"lzh2d64: GAMES.LZH: ", err)
                self.assertEqual(sorted(os.listdir(out_dir)), ["GAMES"])
                self.assertEqual(os.listdir(self.path("out", "GAMES")), ["GAMES_1.D64"])
                if not opens:
                    continue
                # The reverse order: the other one is done, GAMES.LZH fails.
                shutil.rmtree(out_dir)
                os.makedirs(out_dir)
                status, out, err = lzh2d64(["-o", "out", second, "GAMES.LZH"], self.dir)
                self.assertEqual(status, 1, err)
                self.assertIn(b"lzh2d64: GAMES.LZH: ", err)
                self.assertTrue(out.startswith(second.encode() + b": 2 files -> "), out)
        status, out, err = road(["GAMES.LZH", "C:GAMES.LZH"], self.path("out"))
        self.assertEqual((status, out), (1, b""))
        self.assertIn(b"road: one directory GAMES for GAMES.LZH, C:GAMES.LZH", err)

    @unittest.skipIf(VALGRIND, "minutes under memcheck")
    def test_a_quarter_million_members_go_through(self):
        """250,000 members of a DEL file each, 144 to an image: 1,737 images.
        road.sh cannot take it: it names every member to lhasa on one command
        line (Argument list too long), after a loop of minutes over them."""
        need("cc1541")
        archive = stored([(b"M%06d,D" % k, b"") for k in range(MEMBERS)])
        self.write("MANY.LZH", archive)
        os.makedirs(self.path("out"))
        start = time.monotonic()
        status, out, err = lzh2d64(["-o", "out", "MANY.LZH"], self.dir, timeout=300)
        took = time.monotonic() - start
        self.assertEqual(status, 0, err[-2000:])
        count = -(-MEMBERS // 144)
        names = [image_name("MANY", k) for k in range(1, count + 1)]
        self.assertEqual(out, ("MANY.LZH: %d files -> %s\n" % (MEMBERS, " ".join(names))).encode())
        self.assertEqual(sorted(os.listdir(self.path("out", "MANY"))), sorted(names))
        for image in (names[0], names[-1]):
            ok, _, _, text = cc1541_check(self.path("out", "MANY", image))
            self.assertTrue(ok, text)
        self.assertLess(took, 60)


if __name__ == "__main__":
    c64test.main()
