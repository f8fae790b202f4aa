"""Collections for kestro (a folder with its name list and data files) and what
an outside reader must find of each entry in the images."""
import math
import os
import random

D64_FILE_BLOCKS = 683 - 19
BLOCK_DATA = 256 - 2


class Entry:
    """One list entry: CBM name, type field (None: no type part), data."""

    def __init__(self, cbm, ftype, size, seed=0):
        self.cbm, self.ftype = cbm, ftype
        self.data = random.Random(seed * 1000003 + size).randbytes(size)

    @property
    def is_del(self):
        return (self.ftype or " ")[0].upper() == "D" and not self.data

    @property
    def blocks(self):
        return 0 if self.is_del else max(1, math.ceil(len(self.data) / BLOCK_DATA))

    def read_back(self):
        """(name bytes, type letter, data) as a PC64 file keeps them; the data of
        a DEL entry is whatever its pointer at the directory leads a reader to."""
        name = self.cbm.encode("cp437")[:16].ljust(16, b"\xa0")
        letter = {"S": "S", "U": "U", "R": "U", "D": "U"}.get((self.ftype or " ")[0].upper(), "P")
        return (name, "D", None) if self.is_del else (name, letter, self.data)


def write(folder, name, entries):
    """Writes the folder `name` with `name`.lst and the data files 1 to n."""
    top = os.path.join(folder, name)
    os.makedirs(top, exist_ok=True)
    lines = []
    for number, e in enumerate(entries, 1):
        first = e.cbm + ("," + e.ftype if e.ftype is not None else "")
        lines.append('"%s","%d"\r\n' % (first, number))
        with open(os.path.join(top, str(number)), "wb") as f:
            f.write(e.data)
    with open(os.path.join(top, name + ".lst"), "wb") as f:
        f.write("".join(lines).encode("cp437"))
    return top


def image_name(name, number):
    n = str(number)
    return name[:max(1, 7 - len(n))] + "_" + n + ".D64"


# Lists that kestro's images and d64dir's listings are both judged on.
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
