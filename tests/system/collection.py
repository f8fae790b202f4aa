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
