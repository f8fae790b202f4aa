"""examples/road.sh on a small shelf of archives made by jlha-utils' lha: every
sound archive ends as D64 images that cc1541 validates and cbmconvert reads
back to the members' bytes; every archive that cannot take the road is named
at the end, and the others are done all the same."""
import os
import shutil
import subprocess

import c64test
from c64test import BIN, SOURCE, TempDirCase, cbmconvert_files, cc1541_check, need
from lhatools import noise


# archive: (lha command, [(member name, bytes)]); level 0 unless said.
SHELF = {
    "GAMES.LZH": ("c0q", [("GAME", b"\x01\x08" + noise(900, 1)), ("HIGHSCORE,S", b"ANNA 9000\r")]),
    "demos.lzh": ("c0q", [("mega demo", noise(3000, 2)), ("Intro", b"\x00\xc0" * 200)]),
    # 2 x 120,000 bytes take more than one image's 664 blocks.
    "BIG.LHA": ("c0zq", [("PART 1", noise(120000, 3)), ("PART 2", noise(120000, 4))]),
    "TOOLS.LZH": ("c0q", [("COPY", noise(1, 5)), ("EMPTY,S", b"")]),
    # A name the tools would take for an option.
    "-h.lzh": ("c0q", [("HELP", noise(10, 7))]),
    # Level 2, what Linux's lha writes by default, and level 1, what DOS LHA
    # 2.x writes; packed with -lh7- and -lh6-.
    "LEVEL2.LZH": ("co7q", [("NEWER", noise(500, 6)), ("TEXT", b"10 PRINT \"HELLO\"\r" * 300)]),
    "LEVEL1.LZH": ("c1o6q", [("OLDER", noise(400, 12)), ("TEXT,S", b"READY.\r" * 500)]),
}
# The method each packed member of these archives must have, so that the
# shelf holds every kind of header fennik renames.
METHODS = {("LEVEL2.LZH", "TEXT"): "-lh7-", ("LEVEL1.LZH", "TEXT,S"): "-lh6-"}
NOT_AN_ARCHIVE = "NOTES.LZH"
# The largest file an empty disk takes: 664 blocks of 254 bytes.
DISK_BYTES = 664 * 254


def level0(name, data, extended=b""):
    """A stored level-0 member built by the header layout, with an extended
    area of its own when given (a header fennik leaves alone); its data CRC
    is 0, which only an unpacker would notice."""
    fixed = b"-lh0-" + len(data).to_bytes(4, "little") * 2 + b"\x21\x6f\x3b\x23\x20\x00"
    body = fixed + bytes([len(name)]) + name + b"\x00\x00" + extended
    return bytes([len(body), sum(body) & 0xFF]) + body + data


class RoadShelf(TempDirCase):
    def setUp(self):
        need("lha", "lhasa", "cc1541", "cbmconvert")
        super().setUp()
        for archive, (command, members) in SHELF.items():
            self.lha(archive, command, members)
        self.write(NOT_AN_ARCHIVE, b"not an archive\n")

    def lha(self, archive, command, members):
        """Makes the archive with lha from [(member name, bytes)]; returns its bytes."""
        src = self.path("src", archive)
        os.makedirs(src)
        for name, data in members:
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        subprocess.run(["lha", command, self.path(archive)] + [n for n, _ in members], cwd=src,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        return self.read(archive)

    def clear(self, name):
        """Removes the file or directory name, if there."""
        if os.path.isdir(self.path(name)) and not os.path.islink(self.path(name)):
            shutil.rmtree(self.path(name))
        elif os.path.lexists(self.path(name)):
            os.remove(self.path(name))

    def plant(self, names):
        """Folders (ending in "/") and old name lists that are there before a run."""
        for name in names:
            if name.endswith("/"):
                os.makedirs(self.path(name))
            else:
                self.write(name, b'"OLD","9"\r\n')

    def on_disks(self, folder):
        """The bytes of every file on the images in folder, sorted."""
        images = [f for f in os.listdir(self.path(folder)) if f.upper().endswith(".D64")]
        return sorted(data for image in images for _, _, data in cbmconvert_files(self.path(folder, image)))

    def road(self, *args):
        env = dict(os.environ, PATH=BIN + os.pathsep + os.environ["PATH"], LC_ALL="C")
        p = subprocess.run(["bash", os.path.join(SOURCE, "examples", "road.sh")] + list(args), cwd=self.dir,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=env, timeout=300)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")

    def test_a_shelf_in_parallel(self):
        status, out, err = self.road("-j", "3", "-u", "--", *sorted(SHELF), NOT_AN_ARCHIVE)
        self.assertEqual(status, 1, out + err)
        last = err.splitlines()[-1]
        self.assertTrue(last.startswith("road: failed: "), err)
        self.assertEqual(last.split()[2:], [NOT_AN_ARCHIVE], err)
        self.assertIn("road: NOTES.LZH: no member to put on a disk", err)
        self.assertNotIn(NOT_AN_ARCHIVE + ":", out)
        for (archive, member), method in METHODS.items():
            listing = subprocess.run(["lhasa", "vv", self.path(archive)], stdout=subprocess.PIPE, check=True).stdout
            row = listing.split(member.lower().encode() + b"\n")[1].split(b"\n")[0]
            self.assertIn(method.encode(), row, listing)

        for archive, (_, members) in SHELF.items():
            with self.subTest(archive=archive):
                stem = archive.split(".")[0]
                images = sorted(f for f in os.listdir(self.path(stem)) if f.endswith(".D64"))
                files = "1 file" if len(members) == 1 else "%d files" % len(members)
                self.assertIn("%s: %s -> %s" % (archive, files, " ".join(images)), out)
                self.assertEqual(len(images), 2 if archive == "BIG.LHA" else 1)
                files = []
                for image in images:
                    ok, _, _, text = cc1541_check(self.path(stem, image))
                    self.assertTrue(ok, text)
                    files += cbmconvert_files(self.path(stem, image))
                # -u: every name upper-cased; the type letter after a comma.
                expected = sorted((name.split(",")[0].upper().encode().ljust(16, b"\xa0"),
                                   "S" if name.endswith(",S") else "P", data)
                                  for name, data in members)
                self.assertEqual(sorted(files), expected)

    def test_words_in_the_users_language(self):
        """The set's catalogue, found beside road.sh as installed or beside
        the tools on PATH (a build tree); English under C, or without
        gettext-base."""
        locale = os.path.join(c64test.BUILD, "share", "locale")
        # road.sh as installed, the tools on a PATH of their own without a catalogue beside them.
        prefix = self.path("prefix")
        os.makedirs(os.path.join(prefix, "share", "doc", "c64tools", "examples"))
        installed = os.path.join(prefix, "share", "doc", "c64tools", "examples", "road.sh")
        shutil.copy(os.path.join(SOURCE, "examples", "road.sh"), installed)
        shutil.copytree(locale, os.path.join(prefix, "share", "locale"))
        tools = self.path("tools")
        os.makedirs(tools)
        for t in ("fennik", "kestro", "d64dir"):
            os.symlink(os.path.join(BIN, t), os.path.join(tools, t))
        # Every command of the system but gettext-base's.
        plain = self.path("plain")
        os.makedirs(plain)
        for d in ("/usr/local/bin", "/usr/bin", "/bin"):
            for n in os.listdir(d) if os.path.isdir(d) else []:
                if n not in ("gettext", "ngettext") and not os.path.lexists(os.path.join(plain, n)):
                    os.symlink(os.path.join(d, n), os.path.join(plain, n))
        german = {"LC_ALL": "C.UTF-8", "LANGUAGE": "de"}
        system = os.environ["PATH"]
        cases = [
            # (road.sh, PATH, locale, the line)
            (os.path.join(SOURCE, "examples", "road.sh"), BIN + os.pathsep + system, {"LC_ALL": "C"}, "1 file"),
            (os.path.join(SOURCE, "examples", "road.sh"), BIN + os.pathsep + system, german, "1 Datei"),
            (installed, tools + os.pathsep + system, german, "1 Datei"),
            (installed, tools + os.pathsep + system, {"LC_ALL": "C"}, "1 file"),
            (os.path.join(SOURCE, "examples", "road.sh"), BIN + os.pathsep + plain, german, "1 file"),
        ]
        if os.environ.get("C64_VALGRIND"):
            cases.pop(1)  # the tools on PATH are memcheck's wrappers, with no catalogue beside them
        for k, (script, path, env, words) in enumerate(cases):
            with self.subTest(script=script, path=path.split(os.pathsep)[-1], env=env):
                os.makedirs(self.path("run%d" % k))
                self.lha("run%d/ONE.LZH" % k, "c0q", [("COPY", noise(1, 5))])
                e = dict(os.environ, PATH=path, **env)
                p = subprocess.run(["bash", script, "ONE.LZH"], cwd=self.path("run%d" % k), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e, timeout=300)
                self.assertEqual((p.returncode, p.stdout.decode()), (0, "ONE.LZH: %s -> ONE_1.D64\n" % words),
                                 p.stderr)

    def test_two_archives_for_one_directory_are_refused_before_anything(self):
        os.makedirs(self.path("other"))
        os.rename(self.path("demos.lzh"), self.path("other", "Games.lha"))
        # fennik's directory is the name behind a drive and path, up to its first ".".
        for second, named in (("other/Games.lha", "other/Games.lha"), ("C:GAMES.LZH", "C:GAMES.LZH"),
                              ("C:\\DL\\games.1.lzh", "C:\\DL\\games.1.lzh")):
            with self.subTest(second=second):
                status, _, err = self.road("GAMES.LZH", second)
                self.assertEqual(status, 1)
                self.assertIn("road: one directory GAMES for GAMES.LZH, " + named, err)
                self.assertFalse(os.path.exists(self.path("GAMES")))

    def test_what_lhasa_unpacks_is_what_fennik_renamed(self):
        game = [("GAME", noise(700, 8))]
        game0 = self.lha("L0.LZH", "c0q", game)
        # Each archive ends where lhasa reads, and fennik renames the GAME
        # behind: its list says GAME for the 1 that lhasa would unpack.
        cases = [
            # Member 1 as lhasa reads it is A, which fennik leaves alone.
            ("TRICK.LZH", level0(b"A", noise(100, 9), b"\x00\x00\x00") + b"\x00" + game0,
             "member 1 as lhasa reads it is not the one fennik renamed to 1"),
            ("TWICE.LZH", self.lha("A.LZH", "c0q", [("A", b"A")]) + game0,
             "fennik renamed 2 members, lhasa finds 1: the others lie where lhasa does not read"),
            # A member 1 whose header fennik leaves alone, as lhasa reads it.
            ("AREA.LZH", level0(b"1", noise(100, 10), b"\x00\x00\x00") + b"\x00" + level0(b"GAME", game[0][1]),
             "bytes of fennik's copy are in no member lhasa reads"),
        ]
        for archive, data, reason in cases:
            with self.subTest(archive=archive):
                self.write(archive, data)
                status, out, err = self.road(archive)
                self.assertEqual(status, 1, out + err)
                self.assertIn("road: %s: " % archive, err)
                self.assertIn(reason, err)
                self.assertFalse(os.path.lexists(self.path(archive.split(".")[0])))

    def test_no_member_larger_than_a_disk_is_unpacked(self):
        small = ("GAME", noise(100, 11))
        for size in (DISK_BYTES, DISK_BYTES + 1):
            archive = "Z%d.LZH" % size
            with self.subTest(size=size):
                # Zeros pack to a few hundred bytes.
                self.lha(archive, "c0q", [small, ("ZEROS", bytes(size))])
                status, out, err = self.road(archive)
                stem = archive.split(".")[0]
                if size == DISK_BYTES:
                    self.assertEqual(status, 0, out + err)
                    self.assertEqual(self.on_disks(stem), sorted([small[1], bytes(size)]))
                else:
                    self.assertEqual(status, 1, out + err)
                    self.assertIn("road: %s: member 2 unpacks to %d bytes, more than a disk holds (%d)"
                                  % (archive, size, DISK_BYTES), err)
                    self.assertFalse(os.path.lexists(self.path(stem)))

    def test_a_failed_archive_changes_nothing(self):
        """An archive that fails leaves its directory as it was, byte for
        byte (or absent), with an earlier good run in it and a file of the
        user's; one that goes through replaces only its own files there.
        Nothing of the work is left beside it; lhasa's lines are told."""
        good = self.lha("GOOD.LZH", "c0q", [("GAME", noise(900, 20)), ("SCORES,S", b"ANNA 9000\r")])
        cut = good[:-300]  # inside the first member's data
        crc = bytearray(level0(b"GAME", noise(400, 21)) + b"\x00")
        crc[-2] ^= 1  # a byte of the data: lhasa finds its CRC wrong
        cases = [
            # (what becomes of GAMES.LZH, the reason, a line of the transcript)
            ("crc", bytes(crc), "lhasa ended with status 1", "1\t- Failure"),
            ("cut", cut, "lhasa ended with status 1", "1\t- Failure"),
            ("nothing", b"not an archive\n", "no member to put on a disk", None),
            ("too large", self.lha("Z.LZH", "c0q", [("ZEROS", bytes(DISK_BYTES + 1))]),
             "member 1 unpacks to %d bytes" % (DISK_BYTES + 1), None),
            ("list", level0(b"A\r\nB", b"") + b"\x00", "a member's name holds CR LF", None),
        ]
        for before in ("earlier run", "absent"):
            for what, data, reason, said in cases:
                with self.subTest(before=before, archive=what):
                    self.clear("GAMES")
                    if before == "earlier run":
                        self.write("GAMES.LZH", good)
                        self.assertEqual(self.road("GAMES.LZH")[:2], (0, "GAMES.LZH: 2 files -> GAMES_1.D64\n"))
                        self.write("GAMES/NOTES.TXT", b"mine")
                    older = c64test.tree(self.path("GAMES")) if before == "earlier run" else None
                    self.write("GAMES.LZH", data)
                    status, out, err = self.road("GAMES.LZH")
                    self.assertEqual((status, out), (1, ""), err)
                    lines = err.splitlines()
                    self.assertIn("road: GAMES.LZH: " + reason, lines[0])
                    if said:
                        self.assertIn(said, lines[1:], err)
                    if older is None:
                        self.assertFalse(os.path.lexists(self.path("GAMES")))
                    else:
                        self.assertEqual(c64test.tree(self.path("GAMES")), older)
                    self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])
        # A good archive over an earlier run: its copy, list and image
        # replaced; the user's file and an image of another set stay.
        self.write("GAMES.LZH", good)
        self.assertEqual(self.road("GAMES.LZH")[0], 0)
        self.write("GAMES/NOTES.TXT", b"mine")
        self.write("GAMES/OTHER_1.D64", b"another set")
        self.write("GAMES.LZH", self.lha("NEW.LZH", "c0q", [("NEWER", noise(2000, 22))]))
        status, out, err = self.road("GAMES.LZH")
        self.assertEqual((status, out), (0, "GAMES.LZH: 1 file -> GAMES_1.D64\n"), err)
        self.assertEqual(sorted(os.listdir(self.path("GAMES"))),
                         ["GAMES.LZH", "GAMES.lst", "GAMES_1.D64", "NOTES.TXT", "OTHER_1.D64"])
        self.assertEqual(self.read("GAMES/NOTES.TXT"), b"mine")
        self.assertEqual(self.read("GAMES/GAMES.lst"), b'"NEWER","1"\r\n')
        self.assertEqual([d for _, _, d in cbmconvert_files(self.path("GAMES", "GAMES_1.D64"))], [noise(2000, 22)])

    def test_what_cannot_be_put_in_place_fails_before_anything_is_moved(self):
        """A name of the target taken by a directory, a target that is no
        directory, an archive the copy would replace: the archive fails with
        the reason (the system's words where it gives them), the target as
        it was."""
        cases = [
            # (what is there before, the reason)
            (["GAMES/GAMES_1.D64/"], "GAMES/GAMES_1.D64 is a directory"),
            (["GAMES/games.lst/"], "GAMES/games.lst is a directory"),
            (["GAMES"], "the directory GAMES cannot be made\nmkdir: cannot create directory 'GAMES': File exists"),
        ]
        for before, reason in cases:
            with self.subTest(before=before):
                self.clear("GAMES")
                self.plant(before)
                older = c64test.tree(self.dir)
                status, out, err = self.road("GAMES.LZH")
                self.assertEqual((status, out), (1, ""), err)
                self.assertIn("road: GAMES.LZH: " + reason, err)
                self.assertEqual(c64test.tree(self.dir), older)
        # The archive in its own directory: fennik's copy would replace it.
        self.clear("GAMES")
        os.makedirs(self.path("GAMES"))
        os.rename(self.path("GAMES.LZH"), self.path("GAMES", "games.lzh"))
        older = c64test.tree(self.dir)
        status, out, err = self.road("GAMES/games.lzh")
        self.assertEqual((status, out), (1, ""), err)
        self.assertIn("road: GAMES/games.lzh: games.lzh in GAMES is the archive itself", err)
        self.assertEqual(c64test.tree(self.dir), older)

    def test_names_and_folders_that_go_through(self):
        members = [("GAME", noise(300, 12)), ("HIGHSCORE", b"ANNA 9000\r")]
        cases = [
            # (archive as named, the file, its folder, its image, what is there before)
            ("A&B.LZH", "A&B.LZH", "A&B", "A&B_1.D64", []),
            ("NEW\nLINE.LZH", "NEW\nLINE.LZH", "NEW\nLINE", "NEW\nLI_1.D64", []),
            ("C:DRIVE.LZH", "DRIVE.LZH", "DRIVE", "DRIVE_1.D64", []),
            ("CASED.LZH", "CASED.LZH", "cased", "CASED_1.D64", ["cased/"]),
            ("LISTED.LZH", "LISTED.LZH", "LISTED", "LISTED_1.D64", ["LISTED/listed.LST"]),
        ]
        for archive, file, folder, image, before in cases:
            with self.subTest(archive=archive):
                self.lha(file, "c0q", members)
                self.plant(before)
                status, out, err = self.road(archive)
                self.assertEqual(status, 0, out + err)
                self.assertEqual(out, "%s: 2 files -> %s\n" % (archive, image), err)
                self.assertEqual(self.on_disks(folder), sorted(d for _, d in members))

    def test_padding_behind_the_last_member_goes_through(self):
        # A transfer in 128-byte blocks pads with Ctrl-Z (or zeros); no header
        # hides there, and lhasa unpacks the archive as it is.
        members = [("GAME", noise(300, 15))]
        for archive, pad in (("SUB.LZH", b"\x1a" * 100), ("NUL.LZH", bytes(100))):
            with self.subTest(archive=archive):
                self.write(archive, self.lha("P" + archive, "c0q", members) + pad)
                status, out, err = self.road(archive)
                self.assertEqual(status, 0, out + err)
                self.assertEqual(self.on_disks(archive.split(".")[0]), [members[0][1]])

    def test_a_member_name_with_a_line_feed_goes_through(self):
        members = [("A\nB", noise(300, 14)), ("C", b"C")]
        self.lha("FEED.LZH", "c0q", members)
        status, out, err = self.road("FEED.LZH")
        self.assertEqual(status, 0, out + err)
        self.assertEqual(out, "FEED.LZH: 2 files -> FEED_1.D64\n")
        self.assertEqual(self.on_disks("FEED"), sorted(d for _, d in members))

    def test_what_fails_names_its_true_reason(self):
        cases = [
            # Two folders: fennik writes into games, kestro reads GAMES.
            ("games.lzh", ["GAMES/", "games/"], "kestro would read the directory GAMES, fennik wrote into games"),
            ("TWO.LZH", ["TWO/TWO.LST", "TWO/TWO.lst"], "kestro would read the list TWO/TWO.LST, fennik wrote TWO/TWO.lst"),
        ]
        for archive, before, reason in cases:
            with self.subTest(archive=archive):
                self.lha(archive, "c0q", [("GAME", noise(300, 13))])
                self.plant(before)
                status, out, err = self.road(archive)
                self.assertEqual(status, 1, out + err)
                self.assertIn("road: %s: %s\n" % (archive, reason), err)
        self.write("CRLF.LZH", level0(b"A\r\nB", b"") + b"\x00")
        status, out, err = self.road("CRLF.LZH")
        self.assertEqual(status, 1, out + err)
        self.assertIn("road: CRLF.LZH: a member's name holds CR LF", err)
        self.assertFalse(os.path.lexists(self.path("CRLF")))


if __name__ == "__main__":
    c64test.main()
