"""kestro's images as outside readers see them: cbmconvert extracts the files
(names and bytes must be the inputs') and cc1541 validates every image."""
import os


import collection
import c64test
from c64test import D64_SIZE, TempDirCase, cbmconvert_files, cc1541_check, need, run, tool
from collection import CASES, D64_FILE_BLOCKS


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
    c64test.main()
