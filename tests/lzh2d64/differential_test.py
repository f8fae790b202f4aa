"""lzh2d64 held against its reference, examples/road.sh: each runs on its own
copy of a shelf in a directory of its own, with and without -u. Every image
the tool writes equals road.sh's byte for byte, with --keep fennik's copy and
list too; it fails exactly the archives road.sh fails, and its standard
output is road.sh's.

Where the two differ on purpose (each case is tested where it is named):

  case                                road.sh                                 lzh2d64
  250,000 members                     "Argument list too long" for lhasa's    goes through (hostile_test)
                                      names, after minutes of its loop
  two archives for one directory      refuses the whole run                   fails the second, does the
                                                                              first (hostile_test)
  the output directory is a link      writes through it                       refuses it (hostile_test)
  a stale X_3.D64 of a longer run     stays beside the new set                removed with the new set
                                                                              (behaviour_test)
"""
import os
import shutil
import tempfile

import c64test
from c64test import cbmconvert_files, cc1541_check, need
from shelflib import VARIANTS, AgainstRoad, generated_shelf, lha, lzh2d64, noise, put_shelf, road, stem, stored

# What road.sh fails of the generated shelf (generated_shelf marks them "bad").
ROAD_FAILS = ["OVER.LZH", "CUTDATA.LZH", "GARBAGE.LZH", "NOTHING.LZH", "NOTES.LZH", "BADCRC.LZH", "FLIPPED.LZH",
              "SUBDIR2.LZH", "METHOD.LZH", "CRLF.LZH", "TRICK.LZH", "TWICE.LZH", "AREA.LZH"]


class Differential(AgainstRoad):
    @classmethod
    def setUpClass(cls):
        need("lha", "lhasa")
        cls.work = tempfile.mkdtemp(prefix="c64shelf.")
        cls.shelf = generated_shelf(cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_the_generated_shelf(self):
        arguments = [a for a, _, _ in self.shelf]
        for u in VARIANTS:
            out, failed = self.against_road("gen" + "".join(u), self.shelf, u + ["--"] + arguments, arguments)
            # The reference itself does what the shelf was made for.
            self.assertEqual(failed, ROAD_FAILS)
            self.assertIn(b"ROLL664.LZH: 3 files -> ROLL66_1.D64 ROLL66_2.D64\n", out)
            self.assertIn(b"ROLL144.LZH: 145 files -> ROLL14_1.D64 ROLL14_2.D64\n", out)

    def test_counts_in_the_words_of_the_language(self):
        """One file, one archive, one image in the singular, more in the
        plural, in English and in German: both give the same lines."""
        shelf = [("ONE.LZH", "ONE.LZH", stored([(b"GAME", noise(300, 1))])),
                 ("TWO.LZH", "TWO.LZH", stored([(b"GAME", noise(300, 2)), (b"MORE", b"x")]))]
        cases = [
            # (environment, standard output, lzh2d64's summary for ONE.LZH alone, for both)
            ({}, b"ONE.LZH: 1 file -> ONE_1.D64\nTWO.LZH: 2 files -> TWO_1.D64\n",
             "1 archive, 1 image, 0 failed, ", "2 archives, 2 images, 0 failed, "),
            # The catalogue named for road.sh too: under memcheck the tools
            # on PATH are wrappers with none beside them.
            ({"LC_ALL": "C.UTF-8", "LANGUAGE": "de", "TEXTDOMAINDIR": os.path.join(c64test.BUILD, "share", "locale")},
             b"ONE.LZH: 1 Datei -> ONE_1.D64\nTWO.LZH: 2 Dateien -> TWO_1.D64\n",
             "1 Archiv, 1 Diskfile, 0 gescheitert, ", "2 Archive, 2 Diskfiles, 0 gescheitert, "),
        ]
        for k, (env, lines, one, both) in enumerate(cases):
            with self.subTest(env=env):
                rdir, tdir = self.path("road%d" % k), self.path("tool%d" % k)
                put_shelf(shelf, rdir)
                put_shelf(shelf, tdir)
                status, out, err = road(["-j", "1", "ONE.LZH", "TWO.LZH"], rdir, env=env)
                self.assertEqual((status, out), (0, lines), err)
                status, out, err = lzh2d64(["ONE.LZH"], tdir, env=env)
                self.assertEqual((status, out), (0, lines.split(b"\n")[0] + b"\n"), err)
                self.assertTrue(err.decode().startswith("lzh2d64: " + one), err)
                status, out, err = lzh2d64(["ONE.LZH", "TWO.LZH"], tdir, env=env)
                self.assertEqual((status, out), (0, lines), err)
                self.assertTrue(err.decode().startswith("lzh2d64: " + both), err)

    def test_names_with_blanks(self):
        """Names with a blank, in lower and upper case, go through both: the
        same images, byte for byte."""
        need("cc1541", "cbmconvert")
        members = [("two words", noise(700, 6)), ("Seq,s", b"READY.\r")]
        cases = [("with space.lzh", "WITH S_1.D64"), ("TWO WORDS.LZH", "TWO WO_1.D64")]
        for archive, image in cases:
            shelf = [(archive, archive, lha(self.work, "c1q", members))]
            for u in VARIANTS:
                with self.subTest(archive=archive, u=u):
                    rdir, tdir = self.path("road" + "".join(u)), self.path("tool" + "".join(u))
                    put_shelf(shelf, rdir)
                    put_shelf(shelf, tdir)
                    status, rout, err = road(u + [archive], rdir)
                    self.assertEqual(status, 0, err)
                    status, out, err = lzh2d64(u + [archive], tdir)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(out, rout)
                    self.assertEqual(out, b"%s: 2 files -> %s\n" % (archive.encode(), image.encode()))
                    path = os.path.join(tdir, stem(archive), image)
                    with open(path, "rb") as a, open(os.path.join(rdir, stem(archive), image), "rb") as b:
                        self.assertEqual(a.read(), b.read())
                    self.assertTrue(cc1541_check(path)[0])
                    names = (b"TWO WORDS", b"SEQ") if u else (b"two words", b"Seq")
                    self.assertEqual(cbmconvert_files(path), sorted([(names[0].ljust(16, b"\xa0"), "P", members[0][1]),
                                                                     (names[1].ljust(16, b"\xa0"), "S", b"READY.\r")]))


if __name__ == "__main__":
    c64test.main()
