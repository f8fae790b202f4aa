"""kestro's images as outside readers see them: cbmconvert extracts the files
(names and bytes must be the inputs') and cc1541 validates every image."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "pylib"))
import unittest  # noqa: E402

import collection  # noqa: E402
from c64test import D64_SIZE, TempDirCase, cbmconvert_files, cc1541_check, need, run, tool  # noqa: E402
from collection import BLOCK_DATA, D64_FILE_BLOCKS, Entry  # noqa: E402


def small(number):
    return Entry("F%03d" % number, None, number % 7 * 40, number)


CASES = {
    # name: (entries, the entries of each image in order)
    "EDGES": ([Entry("EMPTY", None, 0), Entry("GONE", "d", 0), Entry("B254", None, 254), Entry("B255", "s", 255),
               Entry("B508", "usr", 508), Entry("REL", "r", 300), Entry("DATA", "d", 1), Entry("one", "p", 1),
               Entry("SIXTEEN CHARS 16", None, 100), Entry("SEVENTEEN CHARS17", None, 17), Entry("  A", None, 2),
               Entry("", None, 3)],
              [range(12)]),
    # 357 blocks fill tracks 1 to 17; the second file runs on into track 19.
    "CROSS": ([Entry("FIRST", None, 350 * BLOCK_DATA), Entry("CROSSING", None, 20 * BLOCK_DATA - 7),
               Entry("AFTER", None, 10)],
              [range(3)]),
    # A whole image's worth; a DEL entry still fits beside it, an empty file no more.
    "FULL": ([Entry("ONE", None, 1), Entry("WHOLE DISK", None, D64_FILE_BLOCKS * BLOCK_DATA), Entry("GONE", "d", 0),
              Entry("EMPTY", None, 0), Entry("NEARLY", "s", (D64_FILE_BLOCKS - 1) * BLOCK_DATA)],
             [[0], [1, 2], [3, 4]]),
    "DIRFULL": ([small(n) for n in range(145)], [range(144), [144]]),
    # Four files of 158 blocks to an image, ten images: COLLEC_1 to COLLE_10.
    "COLLECTION": ([Entry("PART %d" % n, None, 40000, n) for n in range(40)],
                   [range(4 * i, 4 * i + 4) for i in range(10)]),
}


class OutsideReaders(TempDirCase):
    def test_every_image_reads_back_and_validates(self):
        need("cbmconvert", "cc1541")
        for name, (entries, images) in CASES.items():
            with self.subTest(name):
                top = collection.write(self.dir, name, entries)
                status, out = run([tool("kestro"), name], self.dir)
                self.assertEqual(status, 0, out)
                names = [collection.image_name(name, i + 1) for i in range(len(images))]
                created = [line for line in out.split(b"\r\n") if line.startswith(b"Erzeuge Diskfile")]
                self.assertEqual(created, [b'Erzeuge Diskfile "%s\\%s"' % (name.encode(), n.encode())
                                           for n in names])
                self.assertEqual(sorted(f for f in os.listdir(top) if f.endswith(".D64")), sorted(names))
                for image, members in zip(names, images):
                    path = os.path.join(top, image)
                    inside = [entries[i] for i in members]
                    self.assertEqual(os.path.getsize(path), D64_SIZE, image)
                    files = [(n, t, None if t == "D" else d) for n, t, d in cbmconvert_files(path)]
                    self.assertEqual(files, sorted(e.read_back() for e in inside), image)
                    passed, blocks, free, text = cc1541_check(path)
                    self.assertTrue(passed, image + ":\n" + text)
                    self.assertEqual(blocks, [e.blocks for e in inside], image)
                    self.assertEqual(free, D64_FILE_BLOCKS - sum(e.blocks for e in inside), image)


if __name__ == "__main__":
    unittest.main()
