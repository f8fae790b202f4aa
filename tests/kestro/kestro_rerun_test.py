"""kestro run again where an earlier run left its images: a run that makes
fewer images than the earlier one deletes nothing, but names on standard
error each image of its naming numbered beyond its last; its standard output
is that of the same run where no earlier image is."""
import os
import subprocess
import tempfile

import c64test
from c64test import TempDirCase, run_both, tool, tree

BIG = 100000  # two of them fit no image: each file takes an image of its own


def kestro(args, cwd, env=None):
    """kestro with the C locale and no keys: (exit status, stdout, stderr)."""
    return run_both([tool("kestro")] + args, cwd, env)


def put(top, name, data):
    path = os.path.join(top, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if data is None:
        os.makedirs(path)
    else:
        with open(path, "wb") as f:
            f.write(data)


def listed(files):
    """A name list of files 1, 2, ... of BIG bytes each."""
    return b"".join(b'"F%d","%d"\r\n' % (n, n) for n in range(1, files + 1))


def inputs(files, place="TWO/TWO.LST"):
    """The data files of the list and the list itself, at `place`."""
    d = os.path.dirname(place)
    found = {os.path.join(d, str(n)): bytes([n]) * BIG for n in range(1, files + 1)}
    found[place] = listed(files)
    return found


def stale(*paths):
    return b"".join(b'Diskfile "%s" stammt nicht aus diesem Lauf !\r\n' % p.encode() for p in paths)


EARLIER = b"\xe5" * (683 * 256)  # the bytes of an image an earlier run left

# (what the case shows, the argument, the inputs, the files an earlier run
# or the user left, the exit status, the lines on standard error)
CASES = [
    ("the images beyond a shorter list's last", "TWO", inputs(1),
     {"TWO/TWO_2.D64": EARLIER, "TWO/TWO_3.D64": EARLIER}, 0,
     stale("TWO\\TWO_2.D64", "TWO\\TWO_3.D64")),
    ("an image the run replaced is none of them", "TWO", inputs(2),
     {"TWO/TWO_1.D64": EARLIER, "TWO/TWO_2.D64": EARLIER, "TWO/TWO_3.D64": EARLIER}, 0,
     stale("TWO\\TWO_3.D64")),
    ("in any letter case, in numeric order; other names are no images of the run", "TWO", inputs(1),
     {"TWO/Two_10.D64": EARLIER, "TWO/two_2.d64": EARLIER, "TWO/TWO_9.D64": EARLIER, "TWO/TWO_02.D64": EARLIER,
      "TWO/TWO_.D64": EARLIER, "TWO/TWO_4.D64X": EARLIER, "TWO/TWOX_4.D64": EARLIER, "TWO/TW_4.D64": EARLIER,
      "TWO_4.D64": EARLIER, "TWO/TWO_5.D64": None}, 0,
     stale("TWO\\two_2.d64", "TWO\\TWO_9.D64", "TWO\\Two_10.D64")),
    ("two lists that share their images' names", "COLLECTION1", inputs(1, "COLLECTION1/COLLECTION1.LST"),
     {"COLLECTION1/COLLEC_2.D64": EARLIER, "COLLECTION1/COLLE_10.D64": EARLIER,
      "COLLECTION1/COLLEC_10.D64": EARLIER}, 0,
     stale("COLLECTION1\\COLLEC_2.D64", "COLLECTION1\\COLLE_10.D64")),
    ("a list beside its directory: the images beside it", "TWO", inputs(1, "TWO.LST"),
     {"TWO_2.D64": EARLIER, "TWO/TWO_3.D64": EARLIER}, 0, stale("TWO_2.D64")),
    ("the empty disk of a run without a list", "TWO", {"TWO/x": b"x"},
     {"TWO_2.D64": EARLIER}, 0, stale("TWO_2.D64")),
    ("a run that fails after its first image", "TWO", inputs(2),
     {"TWO/TWO_2.D64": None, "TWO/TWO_3.D64": EARLIER}, 1, stale("TWO\\TWO_3.D64")),
    ("a run that makes no image names none", "TWO", inputs(1),
     {"TWO/TWO_1.D64": None, "TWO/TWO_2.D64": EARLIER}, 1, b""),
    ("a list refused for naming an image names none", "TWO",
     dict(inputs(1), **{"TWO/TWO.LST": b'"X","TWO_3.D64"\r\n'}),
     {"TWO/TWO_3.D64": EARLIER}, 1, b""),
]


class EarlierImages(TempDirCase):
    def test_each_image_an_earlier_run_left_is_named(self):
        for what, arg, given, left, status, err in CASES:
            with self.subTest(what):
                clean = tempfile.mkdtemp(dir=self.dir)
                top = tempfile.mkdtemp(dir=self.dir)
                for name, data in given.items():
                    put(clean, name, data)
                    put(top, name, data)
                for name, data in left.items():
                    put(top, name, data)
                    if data is None:  # a directory in an image's place is there in both
                        put(clean, name, data)
                want_status, want_out, want_err = kestro([arg], clean)
                self.assertEqual(want_err, b"")
                before = tree(top)
                got_status, got_out, got_err = kestro([arg], top)
                self.assertEqual((got_status, got_err), (status, err), got_out)
                self.assertEqual((got_status, got_out), (want_status, want_out))
                # Nothing but the images the run made is deleted or changed.
                made = {n.upper() for n in tree(clean) if n.upper().endswith(".D64")}
                after = tree(top)
                for name in before:
                    if name.upper() not in made:
                        self.assertEqual(after.get(name), before[name], name)

    def test_the_lines_come_after_the_runs_last(self):
        for name, data in inputs(1).items():
            put(self.dir, name, data)
        put(self.dir, "TWO/TWO_2.D64", EARLIER)
        # Both streams into one pipe.
        p = subprocess.run([tool("kestro"), "two"], cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"), timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertTrue(p.stdout.endswith(b'Erzeuge Diskfile "TWO\\TWO_1.D64"\r\n"TWO\\1" => "F1" \r\n' +
                                          stale("TWO\\TWO_2.D64")), p.stdout)


if __name__ == "__main__":
    c64test.main()
