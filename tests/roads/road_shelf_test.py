"""examples/road.sh on a small shelf of archives made by jlha-utils' lha: every
sound archive ends as D64 images that cc1541 validates and cbmconvert reads
back to the members' bytes; every archive that cannot take the road is named
at the end, and the others are done all the same."""
import os
import subprocess

import c64test
from c64test import BIN, SOURCE, TempDirCase, cbmconvert_files, cc1541_check, need


def noise(n, seed):
    """Bytes that do not compress, so that lha stores them."""
    out, x = bytearray(), seed * 2654435761 + 1
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(x >> 16 & 0xFF)
    return bytes(out)


# archive: (lha command, [(member name, bytes)]); level 0 unless said.
SHELF = {
    "GAMES.LZH": ("c0q", [("GAME", b"\x01\x08" + noise(900, 1)), ("HIGHSCORE,S", b"ANNA 9000\r")]),
    "demos.lzh": ("c0q", [("mega demo", noise(3000, 2)), ("Intro", b"\x00\xc0" * 200)]),
    # 2 x 120,000 bytes take more than one image's 664 blocks.
    "BIG.LHA": ("c0zq", [("PART 1", noise(120000, 3)), ("PART 2", noise(120000, 4))]),
    "TOOLS.LZH": ("c0q", [("COPY", noise(1, 5)), ("EMPTY,S", b"")]),
    # A name the tools would take for an option.
    "-h.lzh": ("c0q", [("HELP", noise(10, 7))]),
    # A level-2 member fennik leaves alone: the road would lose it.
    "LEVEL2.LZH": ("c2q", [("NEWER", noise(500, 6))]),
}
NOT_AN_ARCHIVE = "NOTES.LZH"


class RoadShelf(TempDirCase):
    def setUp(self):
        need("lha", "lhasa", "cc1541", "cbmconvert")
        super().setUp()
        for archive, (command, members) in SHELF.items():
            src = self.path("src", archive)
            os.makedirs(src)
            for name, data in members:
                self.write(os.path.join("src", archive, name), data)
            subprocess.run(["lha", command, self.path(archive)] + [n for n, _ in members], cwd=src,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        self.write(NOT_AN_ARCHIVE, b"not an archive\n")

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
        self.assertEqual(sorted(last.split()[2:]), ["LEVEL2.LZH", NOT_AN_ARCHIVE], err)  # in the order they ended
        self.assertIn("road: LEVEL2.LZH: fennik renamed 0 of 1 members", err)
        self.assertIn("road: NOTES.LZH: no member to put on a disk", err)
        for archive in ("LEVEL2.LZH", NOT_AN_ARCHIVE):
            self.assertNotIn(archive + ":", out)

        for archive, (_, members) in SHELF.items():
            if archive == "LEVEL2.LZH":
                continue
            with self.subTest(archive=archive):
                stem = archive.split(".")[0]
                images = sorted(f for f in os.listdir(self.path(stem)) if f.endswith(".D64"))
                self.assertIn("%s: %d files -> %s" % (archive, len(members), " ".join(images)), out)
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

    def test_two_archives_for_one_directory_are_refused_before_anything(self):
        os.makedirs(self.path("other"))
        os.rename(self.path("demos.lzh"), self.path("other", "Games.lha"))
        status, _, err = self.road("GAMES.LZH", "other/Games.lha")
        self.assertEqual(status, 1)
        self.assertIn("road: one directory GAMES for GAMES.LZH, other/Games.lha", err)
        self.assertFalse(os.path.exists(self.path("GAMES")))


if __name__ == "__main__":
    c64test.main()
