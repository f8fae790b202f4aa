"""fennik on archives made by jlha-utils' lha, checked with lhasa and bsdtar."""
import os
import subprocess

import c64test
import lhatools
from c64test import TempDirCase, need


def pattern(n, seed):
    """Bytes that do not compress, so that lha stores them (-lh0-)."""
    out = bytearray()
    x = seed * 2654435761 + 1
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(x >> 16 & 0xFF)
    return bytes(out)


def text(n, seed):
    """Bytes that compress well, so that lha packs them (-lh5-)."""
    line = b"%d READY. LOAD\"*\",8,1 SEARCHING FOR *\r" % seed
    return (line * (n // len(line) + 1))[:n]


# CBM names, as the members of a C64 collection carry them.
MEMBERS = [
    ("GAME", text(900, 1)), ("MEGA DEMO", pattern(3000, 2)), ("INTRO", b""), ("HIGHSCORE,S", text(40, 4)),
    ("PART 5", pattern(300000, 5)), ("PART 6", text(200000, 6)), ("PART 7", pattern(1, 7)),
    ("PART 8", text(5000, 8)), ("PART 9", pattern(4096, 9)), ("PART 10", text(4096, 10)),
    ("PART 11", pattern(131072, 11)), ("LAST ONE", text(77, 12)),
]


class RealArchivers(TempDirCase):
    def setUp(self):
        need("lha", "lhasa", "bsdtar")
        super().setUp()
        os.makedirs(self.path("src"))
        for name, data in MEMBERS:
            self.write(os.path.join("src", name), data)

    def pack(self, command, archive, names):
        subprocess.run(["lha", command, os.path.join("..", archive)] + names, cwd=self.path("src"), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        return self.path(archive)

    def renamed(self, archive):
        status, out, err = lhatools.fennik(os.path.basename(archive), self.dir)
        self.assertEqual(status, 0, out)
        self.assertEqual(err, b"")
        stem = os.path.basename(archive).split(".")[0]
        return self.path(stem, os.path.basename(archive)), self.path(stem, stem + ".lst")

    def test_members_of_every_level_are_numbered_and_unpack_to_their_contents(self):
        names = [n for n, _ in MEMBERS]
        # -lh0- and -lh5- mixed, -lh6- and -lh7-, everything stored; levels
        # 0, 1 and 2 (jlha writes level 1 with a header CRC).
        for command in ("c0q", "c0zq", "c1q", "c2q", "c1zq", "c2zq", "co6q", "co7q", "c1o7q", "c0o6q"):
            with self.subTest(command=command):
                archive = self.pack(command, "GAMES.LZH", names)
                target, listing = self.renamed(archive)
                numbers = [str(k) for k in range(1, len(MEMBERS) + 1)]
                self.assertTrue(lhatools.lhasa_test_ok(target))
                self.assertTrue(lhatools.lha_test_ok(target))
                self.assertEqual(lhatools.lhasa_names(target), numbers)
                self.assertEqual(lhatools.list_names(listing), [n.encode() for n in names])
                status, bsd_names, bsd_data = lhatools.bsdtar(target)
                self.assertEqual(status, 0)
                self.assertEqual(bsd_names, [n.encode() for n in numbers])
                self.assertEqual(bsd_data, b"".join(d for _, d in MEMBERS))
                # Unpacked where the road unpacks it: in the new directory.
                where = os.path.dirname(target)
                subprocess.run(["lhasa", "xq", os.path.basename(target)], cwd=where, check=True, timeout=120)
                for k, (name, data) in enumerate(MEMBERS, 1):
                    with open(os.path.join(where, str(k)), "rb") as f:
                        self.assertEqual(f.read(), data, name)

    def test_a_member_in_a_directory_stays_as_it_is_and_is_named(self):
        os.makedirs(self.path("src", "DEMOS"))
        self.write(os.path.join("src", "DEMOS", "SCROLLER"), text(300, 13))
        for command in ("c1q", "c2q"):
            with self.subTest(command=command):
                archive = self.pack(command, "DIRS.LZH", ["GAME", "DEMOS/SCROLLER", "INTRO"])
                status, out, _ = lhatools.fennik("DIRS.LZH", self.dir)
                self.assertEqual(status, 0, out)
                self.assertIn(b'\r\n"GAME"\r\n"DEMOS\\SCROLLER" liegt in einem Verzeichnis und bleibt unver\x84ndert !'
                              b'\r\n"INTRO"\r\n', out)
                target = self.path("DIRS", "DIRS.LZH")
                self.assertEqual(lhatools.lhasa_names(target), ["1", "demos/scroller", "2"])
                self.assertEqual(lhatools.list_names(self.path("DIRS", "DIRS.lst")), [b"GAME", b"INTRO"])
                self.assertEqual(lhatools.lhasa_contents(target), lhatools.lhasa_contents(archive))
                self.assertTrue(lhatools.lha_test_ok(target))

    def test_archives_stored_in_members_stay_intact(self):
        # A level-0 archive, and in it another, stored in an archive of each level.
        self.pack("c0zq", "DEEP.LZH", ["GAME"])
        os.replace(self.path("DEEP.LZH"), self.path("src", "DEEP.LZH"))
        self.pack("c0zq", "INNER.LZH", ["DEEP.LZH", "INTRO"])
        os.replace(self.path("INNER.LZH"), self.path("src", "INNER.LZH"))
        for command in ("c0zq", "c1zq", "c2zq"):
            with self.subTest(command=command):
                archive = self.pack(command, "OUTER.LZH", ["INNER.LZH", "MEGA DEMO"])
                target, listing = self.renamed(archive)
                self.assertEqual(lhatools.list_names(listing), [b"INNER.LZH", b"MEGA DEMO"])
                self.assertEqual(lhatools.lhasa_contents(target), lhatools.lhasa_contents(archive))
                self.assertTrue(lhatools.lhasa_test_ok(target))

    def test_mixed_levels_are_numbered_in_archive_order(self):
        archive = self.pack("c0q", "MIXED.LZH", ["GAME"])
        self.pack("a2q", "MIXED.LZH", ["MEGA DEMO"])
        self.pack("a1q", "MIXED.LZH", ["PART 6"])
        self.pack("a0q", "MIXED.LZH", ["LAST ONE"])
        target, listing = self.renamed(archive)
        self.assertTrue(lhatools.lhasa_test_ok(target))
        self.assertTrue(lhatools.lha_test_ok(target))
        self.assertEqual(lhatools.lhasa_names(target), ["1", "2", "3", "4"])
        self.assertEqual(lhatools.list_names(listing), [b"GAME", b"MEGA DEMO", b"PART 6", b"LAST ONE"])
        self.assertEqual(lhatools.lhasa_contents(target), lhatools.lhasa_contents(archive))
        self.assertEqual(lhatools.bsdtar(target)[0], 0)


if __name__ == "__main__":
    c64test.main()
