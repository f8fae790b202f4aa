"""d64dir as a process: images made by cc1541, cbmconvert and kestro list as
`cc1541 -U 1` (`-U 2` for -l) lists them, and are sound; damaged REL and
40-track images are caught; the header is reverse only in a real terminal;
nothing is written, nothing waits."""
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time


import collection
import c64test
from c64test import SOURCE, TempDirCase, Tmux, need, run, tool
from collection import CASES

UTF8 = {"LC_ALL": "C.UTF-8"}
SGR = re.compile(r"\x1b\[[0-9;]*m")

# Where d64dir gives a code another character than cc1541 (the man page says
# why): cc1541's character -> d64dir's, for each character set.
DIFFERENT = {
    1: {"\u2019": "'",            # 27 apostrophe
        "\U0001FB79": "\u2500",   # 60, as C0
        "\u2500": "\U0001FB78",   # C3 (and 83), as 63
        "\u258E": "\u258F",       # A5, E5: one eighth, B4 is the quarter
        "\U0001FB75": None,       # A7, E7 and AA, EA: right eighth and quarter
        "\u2581": "\u2582",       # AF, EF: lower quarter, A4 is the eighth
        "\u2590": "\U0001FB88", "\u2594": "\U0001FB82", "\u2580": "\U0001FB83"},  # B6-B8, as F6-F8
}
DIFFERENT[2] = dict(DIFFERENT[1])
DIFFERENT[2].update({"\U0001FB95": "\U0001FB96",  # 7E, DE (and 9E): the lower set's checkerboard, as FF
                     "\U0001FB7F": "\u2713",      # BA: the check mark
                     "\u2713": "\u2596"})         # BB: the quadrant it is in the upper set
RIGHT_LINES = ("\u2595", "\U0001FB87")


def cc1541_listing(image, mapping):
    """cc1541's listing of a copy of the image (cc1541 may rewrite what it opens)."""
    work = tempfile.mkdtemp(prefix="c64cc.")
    try:
        copy = os.path.join(work, "copy.d64")
        shutil.copyfile(image, copy)
        out = subprocess.run(["cc1541", "-m", "-U", str(mapping), copy], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=60).stdout
        lines = SGR.sub("", out.decode("utf-8")).split("\n")
        first = next(i for i, line in enumerate(lines) if line.startswith("0 "))
        end = next(i for i in range(first, len(lines)) if "BLOCKS FREE." in lines[i].upper())
        return lines[first:end + 1]
    finally:
        shutil.rmtree(work, True)


def d64dir(*args, cwd=None, env=UTF8):
    status, out = run([tool("d64dir")] + list(args), cwd or os.getcwd(), env=env)
    return status, out.decode("utf-8")


def listing(out):
    return [line for line in out.split("\n") if line and not line.startswith(("Fehler:", "Hinweis:"))]


def agree(case, theirs, ours, mapping):
    """Line for line, character for character, but for the codes of DIFFERENT."""
    case.assertEqual(len(theirs), len(ours))
    for a, b in zip(theirs, ours):
        case.assertEqual(len(a), len(b), "\n%s\n%s" % (a, b))
        for x, y in zip(a, b):
            if x != y:
                want = DIFFERENT[mapping].get(x, "")
                ok = y in RIGHT_LINES if want is None else y == want
                case.assertTrue(ok, "cc1541 %r, d64dir %r in\n%s\n%s" % (x, y, a, b))


def cc1541(image, *args):
    subprocess.run(["cc1541", "-q", "-m"] + list(args) + [image], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sector_offset(t, s):
    blocks = sum(21 if i <= 17 else 19 if i <= 24 else 18 if i <= 30 else 17 for i in range(1, t))
    return (blocks + s) * 256


class Images(TempDirCase):
    def make_outside_images(self):
        """(image, what) made by cc1541 and cbmconvert."""
        need("cc1541", "cbmconvert")
        small = self.write("small.prg", b"\x01\x08hello")
        big = self.write("big.bin", bytes(range(256)) * 80)
        made = []

        def image(name, *args):
            path = self.path(name)
            cc1541(path, *args)
            made.append(path)

        image("mixed.d64", "-n", "mixed disk", "-i", "ab 2a", "-f", "game", "-w", small, "-f", "TEXT", "-T", "SEQ",
              "-w", big, "-f", "user", "-T", "USR", "-w", small, "-f", "locked", "-P", "-w", small,
              "-f", "open", "-O", "-w", small, "-f", "gone", "-T", "DEL", "-w", small,
              "-f", "records", "-T", "REL", "-w", big, "-f", "start#a0,8,1", "-w", small)
        codes = []
        for row in range(16):
            codes += ["-f", "".join("#%02x" % (row * 16 + c) for c in range(16)), "-w", small]
        image("codes.d64", "-n", "#41#c1#e1#1c#5c#a0#ff", *codes)
        image("speed.d64", "-4", "-f", "low", "-w", big, "-r", "36", "-f", "high", "-w", big)
        image("dolphin.d64", "-5", "-r", "36", "-f", "high", "-w", big)
        cbm = os.path.join(self.dir, "cbm")
        os.makedirs(cbm)
        for name, data in (("hi.prg", small), ("notes.seq", big), ("table.rel", big)):
            shutil.copyfile(data, os.path.join(cbm, name))
        subprocess.run(["cbmconvert", "-D4", "../cbm.d64", "-n", "hi.prg", "notes.seq", "table.rel"], cwd=cbm,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        made.append(self.path("cbm.d64"))
        return made

    def make_kestro_images(self):
        made = []
        for name, (entries, _) in CASES.items():
            top = collection.write(self.dir, name, entries)
            status, _ = run([tool("kestro"), name], self.dir)
            self.assertEqual(status, 0)
            made += sorted(os.path.join(top, f) for f in os.listdir(top) if f.endswith(".D64"))
        demo = os.path.join(self.dir, "DEMO")
        shutil.copytree(os.path.join(SOURCE, "examples", "demo"), demo)
        self.assertEqual(run([tool("kestro"), "DEMO"], self.dir)[0], 0)
        return made + [os.path.join(demo, "DEMO_1.D64")]

    def test_images_of_others_and_of_kestro_are_sound_and_list_as_cc1541_lists_them(self):
        images = self.make_outside_images() + self.make_kestro_images()
        for image in images:
            with self.subTest(os.path.relpath(image, self.dir)):
                before = read(image)
                for mapping, flags in ((1, []), (2, ["-l"])):
                    status, out = d64dir(*flags, image)
                    self.assertEqual(status, 0, out)
                    self.assertFalse([line for line in out.split("\n") if line.startswith("Fehler:")], out)
                    agree(self, cc1541_listing(image, mapping), listing(out), mapping)
                self.assertEqual(read(image), before)
        # All of them in one run: each headed by its name, exit 0.
        status, out = d64dir(*images)
        self.assertEqual(status, 0)
        self.assertEqual([line[:-1] for line in out.split("\n") if line.endswith(".D64:") or line.endswith(".d64:")],
                         images)

    def test_damaged_rel_files_and_40_track_bams_are_caught(self):
        need("cc1541", "cbmconvert")
        images = {os.path.basename(p): p for p in self.make_outside_images()}
        with open(images["cbm.d64"], "rb") as f:
            cbm = bytearray(f.read())
        entry = sector_offset(18, 1) + 2 * 32  # table.rel, the third entry
        side = sector_offset(cbm[entry + 21], cbm[entry + 22])
        with open(images["speed.d64"], "rb") as f:
            speed = bytearray(f.read())
        with open(images["dolphin.d64"], "rb") as f:
            dolphin = bytearray(f.read())
        bam = sector_offset(18, 0)

        def pointer(img):  # the side sector names another block as the first data block
            img[side + 16] ^= 1

        def number(img):
            img[side + 2] = 3

        def marked_free(at):  # track 40's sector 0 (used by "high") marked free and counted
            def corrupt(img):
                img[bam + at + 16] += 1
                img[bam + at + 17] |= 1
            return corrupt

        rows = [
            ("cbm.d64", cbm, pointer, "Fehler: \"TABLE\": die Seitensektoren nennen "),
            ("cbm.d64", cbm, number, "Fehler: \"TABLE\": Seitensektor %d/%d trägt die Nummer 3 statt 0"
             % (cbm[entry + 21], cbm[entry + 22])),
            ("speed.d64", speed, marked_free(0xC0), "Fehler: Spur 40: Sektor 0 von \"HIGH\" ist als frei markiert"),
            ("dolphin.d64", dolphin, marked_free(0xAC), "Fehler: Spur 40: Sektor 0 von \"HIGH\" ist als frei markiert"),
        ]
        for name, original, corrupt, line in rows:
            with self.subTest(name + " " + corrupt.__name__):
                img = bytearray(original)
                corrupt(img)
                path = self.write("bad-" + name, bytes(img))
                status, out = d64dir("--bam", path)
                self.assertEqual(status, 1, out)
                faults = [x for x in out.split("\n") if x.startswith("Fehler:")]
                self.assertEqual(len(faults), 1, out)
                self.assertTrue(faults[0].startswith(line), out)
                self.assertTrue(out.startswith('0 "'), out)
                if name != "cbm.d64":
                    self.assertIn("\n  40  \u2717", out)  # the picture draws track 40 from the extension

    def test_blocks_free_counts_tracks_1_to_35_and_40_track_chains_are_followed(self):
        need("cc1541")
        images = {os.path.basename(p): p for p in self.make_outside_images()}
        status, out = d64dir("--bam", images["speed.d64"])
        self.assertEqual(status, 0, out)
        low, high = (int(line.split()[0]) for line in out.split("\n")[1:3])
        self.assertIn("\n%d BLOCKS FREE.\n" % (664 - low), out)  # "high" lies on tracks 36 to 40
        rows = {int(line[:4]): line[6:] for line in out.split("\n") if re.match(r"^ {2,3}\d+  ", line)}
        self.assertEqual(sorted(rows), list(range(1, 41)))
        self.assertEqual(rows[36], "\u25cf" * 17)
        self.assertEqual(rows[40].count("\u25cf"), high - 4 * 17)
        # A link beyond track 40 leaves a 40-track image.
        with open(images["speed.d64"], "rb") as f:
            img = bytearray(f.read())
        entry = sector_offset(18, 1) + 32
        first = sector_offset(img[entry + 3], img[entry + 4])
        img[first], img[first + 1] = 41, 0
        status, out = d64dir(self.write("far.d64", bytes(img)))
        self.assertEqual(status, 1)
        self.assertIn("verweist auf 41/0, das Image hat nur 40 Spuren", out)

    def test_inputs_that_are_no_images(self):
        """Nothing waits, nothing is written, and the other images are still shown."""
        need("cc1541")
        good = self.make_outside_images()[0]
        os.mkfifo(self.path("fifo"))
        os.mkdir(self.path("dir"))
        self.write("short", b"\0" * 1000)
        self.write("huge", b"\0" * 300000)
        locked = self.write("locked.d64", read(good))
        os.chmod(locked, stat.S_IRUSR)
        before = sorted(os.listdir(self.dir))
        start = time.monotonic()
        status, out = d64dir("fifo", "dir", "/dev/zero", "short", "huge", "missing", locked, good, cwd=self.dir)
        self.assertLess(time.monotonic() - start, 60)
        self.assertEqual(status, 1)
        self.assertEqual(sorted(os.listdir(self.dir)), before)
        for line in ('Fehler: "fifo" konnte nicht gelesen werden: keine Datei',
                     'Fehler: "dir" konnte nicht gelesen werden: keine Datei',
                     'Fehler: "/dev/zero" konnte nicht gelesen werden: keine Datei',
                     "Fehler: Das Image ist 1000 Bytes groß", "Fehler: Das Image endet vor der BAM (Block 18/0)",
                     "Fehler: Das Image ist 300000 Bytes groß",
                     'Fehler: "missing" konnte nicht gelesen werden: nicht gefunden'):
            self.assertIn("\n" + line, "\n" + out)
        self.assertEqual(out.count('\n0 "MIXED DISK'), 2)

    def test_plain_ascii_outside_a_utf8_locale(self):
        need("cc1541")
        images = {os.path.basename(p): p for p in self.make_outside_images()}
        status, out = d64dir("--bam", images["codes.d64"], images["speed.d64"], env={"LC_ALL": "C"})
        self.assertEqual(status, 0)
        self.assertTrue(all(b == 10 or 32 <= b < 127 for b in out.encode("utf-8")))
        self.assertIn('1    "0123456789:;<=>?" PRG ', out)
        self.assertIn("\n  36  #################\n", out)

    def test_a_full_output_is_an_error_and_a_closed_one_none(self):
        need("cc1541")
        good = self.make_outside_images()[0]
        with open("/dev/full", "w") as full:
            p = subprocess.run([tool("d64dir"), good], stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(p.returncode, 101)
        before = read(good)
        p = subprocess.run([tool("d64dir"), good], preexec_fn=lambda: os.close(1), stderr=subprocess.PIPE,
                           timeout=60)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(read(good), before)


class Terminal(TempDirCase):
    def test_reverse_header_and_colours_only_on_the_terminal(self):
        need("cc1541")
        small = self.write("small.prg", b"\x01\x08hi")
        image = self.path("t.d64")
        # A name of ESC, CLR and RETURN must show as glyphs, not clear the screen.
        cc1541(image, "-n", "screen", "-f", "#1b#93#0dtail", "-w", small)
        term = Tmux(self.dir, height=60)
        self.addCleanup(term.close)
        term.start("%s --bam t.d64; %s t.d64 > out.txt; TERM=dumb %s t.d64" % ((tool("d64dir"),) * 3))
        self.assertEqual(term.wait_done(), 0)
        shown = term.tmux("capture-pane", "-p", "-e", "-t", term.name).stdout.decode("utf-8")
        self.assertRegex(shown, r'0 \x1b\[7m"SCREEN {10}" 00 2A')
        self.assertRegex(shown, '"\x1b\\[7m\\[\u2665M\x1b\\[0m(\x1b\\[\\d+m)*TAIL"')
        self.assertIn("\x1b[32m\u25cf", shown)
        rows = term.rows()
        self.assertTrue(rows[0].startswith('0 "SCREEN'), rows)
        # A dumb terminal gets no escape sequence: its header comes plain.
        self.assertRegex(shown, r'\n0 "SCREEN {10}" 00 2A\n1    "\[\u2665MTAIL"')
        with open(self.path("out.txt"), "rb") as f:
            written = f.read()
        self.assertNotIn(b"\x1b", written)
        self.assertIn('1    "[\u2665MTAIL"'.encode("utf-8"), written)


if __name__ == "__main__":
    c64test.main()
