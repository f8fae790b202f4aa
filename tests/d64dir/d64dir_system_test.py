"""d64dir as a process: images made by cc1541, cbmconvert and kestro list as
`cc1541 -U 1` (`-U 2` for -l) lists them, and are sound; damaged REL and
40-track images are caught; the header is reverse only in a real terminal;
nothing is written, nothing waits; the listing comes on standard output, the
findings on standard error, in the language the locale variables choose.

The tests that read German lines run with LC_ALL=C.UTF-8 and LANGUAGE=de."""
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

UTF8 = {"LC_ALL": "C.UTF-8", "LANGUAGE": "de"}
LOCALE_VARIABLES = ("LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE")
SGR = re.compile(r"\x1b\[[0-9;]*m")

# Where d64dir gives a code another character than cc1541 (the man page says
# why): cc1541's character -> d64dir's (or the ones it may be, for one that
# cc1541 gives two codes), for each character set.
DIFFERENT = {
    1: {"\u2019": "'",            # 27 apostrophe
        "\U0001FB79": "\u2500",   # 60, as C0
        "\u2500": "\U0001FB78",   # C3 (and 83), as 63
        "\u258E": "\u258F",       # A5, E5: one eighth, B4 is the quarter
        "\U0001FB75": None,       # A7, E7 and AA, EA: right eighth and quarter
        "\u2581": "\u2582",       # AF, EF: lower quarter, A4 is the eighth
        "\u2590": "\U0001FB88", "\u2594": "\U0001FB82", "\u2580": "\U0001FB83",  # B6-B8, as F6-F8
        "\U0001FB95": "\u2592"},  # A6, E6: Unicode's medium shade
}
DIFFERENT[2] = dict(DIFFERENT[1])
DIFFERENT[2].update({"\U0001FB95": ("\U0001FB96", "\u2592"),  # 7E, DE (and 9E) as FF; A6, E6 the shade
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


def d64dir(*args, cwd=None, env=UTF8, stderr=subprocess.PIPE):
    """(exit status, standard output, standard error) of a run; with
    stderr=subprocess.STDOUT both streams come as the output."""
    e = {k: v for k, v in os.environ.items() if k not in LOCALE_VARIABLES}
    e.update(env)
    p = subprocess.run([tool("d64dir")] + list(args), cwd=cwd or os.getcwd(), stdout=subprocess.PIPE,
                       stderr=stderr, env=e, timeout=120)
    return p.returncode, p.stdout.decode("utf-8"), (p.stderr or b"").decode("utf-8")


def listing(out):
    return [line for line in out.split("\n") if line]


def agree(case, theirs, ours, mapping):
    """Line for line, character for character, but for the codes of DIFFERENT."""
    case.assertEqual(len(theirs), len(ours))
    for a, b in zip(theirs, ours):
        case.assertEqual(len(a), len(b), "\n%s\n%s" % (a, b))
        for x, y in zip(a, b):
            if x != y:
                want = DIFFERENT[mapping].get(x, "")
                ok = y in RIGHT_LINES if want is None else y in want if isinstance(want, tuple) else y == want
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
                    status, out, err = d64dir(*flags, image)
                    self.assertEqual(status, 0, err)
                    self.assertFalse([line for line in err.split("\n") if line.startswith("Fehler:")], err)
                    agree(self, cc1541_listing(image, mapping), listing(out), mapping)
                self.assertEqual(read(image), before)
        # All of them in one run: each headed by its name, exit 0.
        status, out, _ = d64dir(*images)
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
                status, out, err = d64dir("--bam", path)
                self.assertEqual(status, 1, err)
                faults = [x for x in err.split("\n") if x.startswith("Fehler:")]
                self.assertEqual(len(faults), 1, err)
                self.assertTrue(faults[0].startswith(line), err)
                self.assertTrue(out.startswith('0 "'), out)
                if name != "cbm.d64":
                    self.assertIn("\n  40  \u2717", out)  # the picture draws track 40 from the extension

    def test_blocks_free_counts_tracks_1_to_35_and_40_track_chains_are_followed(self):
        need("cc1541")
        images = {os.path.basename(p): p for p in self.make_outside_images()}
        status, out, err = d64dir("--bam", images["speed.d64"])
        self.assertEqual(status, 0, err)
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
        status, _, err = d64dir(self.write("far.d64", bytes(img)))
        self.assertEqual(status, 1)
        self.assertIn("verweist auf 41/0, das Image hat nur 40 Spuren", err)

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
        status, out, err = d64dir("fifo", "dir", "/dev/zero", "short", "huge", "missing", locked, good, cwd=self.dir)
        self.assertLess(time.monotonic() - start, 60)
        self.assertEqual(status, 1)
        self.assertEqual(sorted(os.listdir(self.dir)), before)
        for line in ('Fehler: "fifo" konnte nicht gelesen werden: keine Datei',
                     'Fehler: "dir" konnte nicht gelesen werden: keine Datei',
                     'Fehler: "/dev/zero" konnte nicht gelesen werden: keine Datei',
                     "Fehler: Das Image ist 1000 Bytes groß", "Fehler: Das Image endet vor der BAM (Block 18/0)",
                     "Fehler: Das Image ist 300000 Bytes groß",
                     'Fehler: "missing" konnte nicht gelesen werden: nicht gefunden'):
            self.assertIn("\n" + line, "\n" + err)
        self.assertEqual(out.count('\n0 "MIXED DISK'), 2)

    def test_plain_ascii_outside_a_utf8_locale(self):
        need("cc1541")
        images = {os.path.basename(p): p for p in self.make_outside_images()}
        status, out, err = d64dir("--bam", images["codes.d64"], images["speed.d64"], env={"LC_ALL": "C"})
        self.assertEqual(status, 0)
        self.assertTrue(all(b == 10 or 32 <= b < 127 for b in (out + err).encode("utf-8")))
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


def allocate(img, blocks):
    """Marks each (track, sector) of a 35-track image used in its BAM."""
    bam = sector_offset(18, 0)
    for t, s in blocks:
        bit = bam + 4 * t + 1 + s // 8
        if img[bit] >> (s % 8) & 1:
            img[bit] &= ~(1 << (s % 8)) & 255
            img[bam + 4 * t] -= 1


def put_block(img, t, s, link, data=b""):
    at = sector_offset(t, s)
    img[at:at + 256] = bytes(link) + data.ljust(254, b"\0")


def put_entry(img, block, slot, type_byte, start, name, blocks, extra=b""):
    """A directory entry; `extra`: its bytes from $15 (a REL file's side
    sector, a GEOS file's info block, structure and type)."""
    at = sector_offset(*block) + 32 * slot
    img[at + 2] = type_byte
    img[at + 3], img[at + 4] = start
    img[at + 5:at + 21] = name.ljust(16, b"\xa0")
    img[at + 21:at + 21 + len(extra)] = extra
    img[at + 30], img[at + 31] = blocks & 255, blocks >> 8


def geos_disk(plain):
    """A GEOS disk laid out by the format's description on a cc1541 image
    with one plain file: the signature at $AD of 18/0, the border block
    (19/5, named at $AB) holding one entry, a VLIR file (index block 21/0:
    record 0 on 21/2 and 21/3, record 1 empty, record 2 on 22/0, then the
    end; info block 21/1) and a sequential GEOS file (23/0, 23/5; info block
    23/10). Every block marked used."""
    img = bytearray(plain)
    bam = sector_offset(18, 0)
    img[bam + 0xAB], img[bam + 0xAC] = 19, 5
    img[bam + 0xAD:bam + 0xBD] = b"GEOS format V1.0"
    info = bytes([0x03, 0x15, 0xBF]) + bytes(63 * 3)  # the icon's size, then its bits
    put_block(img, 21, 0, (0, 255), bytes([21, 2, 0, 255, 22, 0]))
    put_block(img, 21, 1, (0, 255), info)
    put_block(img, 21, 2, (21, 3), b"record 0")
    put_block(img, 21, 3, (0, 100), b"record 0 ends")
    put_block(img, 22, 0, (0, 40), b"record 2")
    put_block(img, 23, 0, (23, 5), b"sequential")
    put_block(img, 23, 5, (0, 20), b"ends")
    put_block(img, 23, 10, (0, 255), info)
    put_block(img, 24, 0, (0, 30), b"on the border")
    put_block(img, 19, 5, (0, 255))
    put_entry(img, (19, 5), 0, 0x82, (24, 0), b"BORDER FILE", 1)
    put_entry(img, (18, 1), 1, 0x83, (21, 0), b"VLIR APP", 5, bytes([21, 1, 1, 6]))
    put_entry(img, (18, 1), 2, 0x82, (23, 0), b"SEQ DOC", 3, bytes([23, 10, 0, 7]))
    allocate(img, [(21, 0), (21, 1), (21, 2), (21, 3), (22, 0), (23, 0), (23, 5), (23, 10), (24, 0), (19, 5)])
    return img


class Verdicts(TempDirCase):
    """Images of real disks' habits, made with cc1541 and byte patches: the
    verdict the bytes support, and the listing as `cc1541 -U 1` lists it."""

    def verdict(self, name, img):
        path = self.write(name, bytes(img))
        status, out, err = d64dir(path)
        agree(self, cc1541_listing(path, 1), listing(out), 1)
        lines = err.split("\n")[:-1]
        self.assertTrue(all(line.startswith(("Fehler:", "Hinweis:")) for line in lines), err)
        self.assertEqual(d64dir("-q", path), (status, "", err))
        return status, lines

    def test_habits_of_real_disks(self):
        need("cc1541")
        small = self.write("small.prg", b"\x01\x08hello")
        big = self.write("big.bin", bytes(range(256)) * 20)

        def made(*args):
            path = self.path("made.d64")
            if os.path.exists(path):
                os.remove(path)
            cc1541(path, "-n", "habits", *args)
            return bytearray(read(path))

        plain = made("-f", "plain", "-w", small)
        far = bytearray(plain)  # the directory goes on from 18/1 to 19/0, whose entry has a file on 20/0
        d = sector_offset(18, 1)
        far[d], far[d + 1] = 19, 0
        put_block(far, 19, 0, (0, 255))
        put_block(far, 20, 0, (0, 50), b"far away")
        put_entry(far, (19, 0), 0, 0x82, (20, 0), b"BEYOND", 1)
        allocate(far, [(19, 0), (20, 0)])
        no_geos = geos_disk(plain)
        no_geos[sector_offset(18, 0) + 0xAD] = ord("X")
        vlir_cross = geos_disk(plain)  # record 2 starts on the sequential file's last block
        vlir_cross[sector_offset(21, 0) + 6:sector_offset(21, 0) + 8] = bytes([23, 5])
        info_free = geos_disk(plain)
        info_free[sector_offset(18, 0) + 4 * 21 + 1] |= 2  # 21/1, the VLIR file's info block
        info_free[sector_offset(18, 0) + 4 * 21] += 1
        rows = [
            ("a loop file of cc1541 -l", made("-f", "big", "-w", big, "-f", "loop", "-l", "big"), 0,
             ['Hinweis: "LOOP" (ab 1/0) ist ein zweiter Eintrag auf der ganzen Kette von "BIG"']),
            ("an entry of cc1541 -L", made("-f", "game", "-w", small, "-f", "none", "-L"), 1,
             ['Fehler: "NONE": der Eintrag nennt 0/0 als ersten Block; die Datei hat keinen, LOAD schlägt fehl']),
            ("directory art: DEL lines of one name, a fake count",
             made("-f", "game", "-w", small, "-f", "----", "-T", "DEL", "-L", "-f", "----", "-T", "DEL", "-N", "-L",
                  "-f", "demo", "-B", "999", "-w", small), 0,
             ['Hinweis: "DEMO" (ab 1/10): der Eintrag nennt 999 Blöcke, die Kette hat 1']),
            ("two files of one name", made("-f", "game", "-w", small, "-f", "game", "-N", "-w", small), 0,
             ['Hinweis: Zwei Einträge heißen "GAME" (Nr. 1 und 2): die 1541 lädt nur den ersten']),
            ("an unclosed file of cc1541 -O", made("-f", "open", "-O", "-w", small), 0,
             ['Hinweis: "OPEN" ist nicht geschlossen (*): ein Validate würde die Datei löschen',
              "Hinweis: Ein Block ist als belegt markiert, gehört aber zu nichts (Spur 1): ein Validate würde ihn "
              "freigeben"]),
            ("a disk ID of five characters", made("-i", "-FLT-", "-f", "game", "-w", small), 0,
             ["Hinweis: Die BAM (18/0) nennt den DOS-Typ $D4 $2D statt \"2A\""]),
            ("a directory that goes on beyond track 18", far, 0,
             ["Hinweis: Verzeichnisblock 19/0 liegt außerhalb von Spur 18"]),
            ("a GEOS disk", geos_disk(plain), 0, []),
            ("the GEOS disk without its signature", no_geos, 0,
             ['Hinweis: "VLIR APP" (ab 21/0): der Eintrag nennt 5 Blöcke, die Kette hat 1',
              'Hinweis: "SEQ DOC" (ab 23/0): der Eintrag nennt 3 Blöcke, die Kette hat 2',
              "Hinweis: 7 Blöcke sind als belegt markiert, gehören aber zu nichts (Spuren 19, 21, 22, 23, 24): ein "
              "Validate würde sie freigeben"]),
            ("a VLIR record that starts on another file's block", vlir_cross, 1,
             ['Fehler: Block 23/5 gehört zu "SEQ DOC" und zu "VLIR APP"',
              "Hinweis: Ein Block ist als belegt markiert, gehört aber zu nichts (Spur 22): ein Validate würde ihn "
              "freigeben"]),
            ("a GEOS info block marked free", info_free, 1,
             ['Fehler: Spur 21: Sektor 1 von "VLIR APP" ist als frei markiert; ein Schreiben würde ihn zerstören']),
        ]
        for what, img, status, lines in rows:
            with self.subTest(what):
                self.assertEqual(self.verdict("x.d64", img), (status, lines))

    def test_d71_and_d81_are_named_and_nothing_more_is_shown(self):
        need("cc1541")
        small = self.write("small.prg", b"\x01\x08hello")
        for kind, size, drive in (("d71", 349696, 1571), ("d81", 819200, 1581)):
            with self.subTest(kind):
                path = self.path("disk." + kind)
                cc1541(path, "-f", "game", "-w", small)
                self.assertEqual(d64dir(path), (1, "", "Fehler: Das Image ist %d Bytes groß: ein %s-Image (%d), kein "
                                                       "D64-Image\n" % (size, kind.upper(), drive)))


class Streams(TempDirCase):
    """What a user sees who sends the listing to a file, or both streams into
    one pipe; and the language each setting of the locale variables gives."""

    def images(self):
        need("cc1541")
        small = self.write("small.prg", b"\x01\x08hello")
        good = self.path("good.d64")
        cc1541(good, "-n", "streams", "-f", "game", "-w", small)
        img = bytearray(read(good))
        img[sector_offset(18, 0) + 4 * 1 + 1] |= 1  # GAME's block 1/0 marked free (and counted)
        img[sector_offset(18, 0) + 4 * 1] += 1
        return good, self.write("bad.d64", bytes(img))

    def test_the_listing_alone_on_standard_output_and_both_in_order_in_one_pipe(self):
        good, bad = self.images()
        fault = 'Fehler: Spur 1: Sektor 0 von "GAME" ist als frei markiert; ein Schreiben würde ihn zerstören\n'
        missing = 'Fehler: "missing.d64" konnte nicht gelesen werden: nicht gefunden\n'
        status, out, err = d64dir(bad, "missing.d64", good, cwd=self.dir)
        self.assertEqual(status, 1)
        self.assertEqual(err, fault + missing)
        _, bad_listing, _ = d64dir(bad)
        _, good_listing, _ = d64dir(good)
        self.assertEqual(out, "%s:\n%s\nmissing.d64:\n\n%s:\n%s\n" % (bad, bad_listing, good, good_listing))
        # 2>&1: each image's findings right behind its listing.
        self.assertEqual(d64dir(bad, "missing.d64", good, cwd=self.dir, stderr=subprocess.STDOUT),
                         (1, "%s:\n%s%s\nmissing.d64:\n%s\n%s:\n%s\n" % (bad, bad_listing, fault, missing, good,
                                                                      good_listing), ""))
        # -q: the names of the images with findings above them, on standard error.
        self.assertEqual(d64dir("-q", bad, good), (1, "", "%s:\n%s" % (bad, fault)))

    def test_the_locale_variables_choose_the_language_as_for_any_gnu_tool(self):
        _, bad = self.images()
        german = ('Fehler: Spur 1: Sektor 0 von "GAME" ist als frei markiert; ein Schreiben würde ihn zerstören\n',
                  "Aufruf: d64dir [-l|--lower] [-b|--bam] [-q|--quiet] [-x DIR|--json] <Image> ...\n")
        english = ('Error: Track 1: sector 0 of "GAME" is marked free; a write would destroy it\n',
                   "Usage: d64dir [-l|--lower] [-b|--bam] [-q|--quiet] [-x DIR|--json] D64-IMAGE...\n")
        rows = [
            ({"LANG": "C.UTF-8", "LANGUAGE": "de"}, german),
            ({"LC_ALL": "C.UTF-8", "LANGUAGE": "de"}, german),
            ({"LANG": "C.UTF-8", "LANGUAGE": "fr:de"}, german),  # the first language with a catalogue
            ({"LANG": "C.UTF-8"}, english),
            ({"LANG": "C.UTF-8", "LANGUAGE": "fr"}, english),  # no catalogue: the ids
            ({"LANG": "C", "LANGUAGE": "de"}, english),  # gettext leaves LANGUAGE aside under C
            ({"LANG": "C.UTF-8", "LC_MESSAGES": "C", "LANGUAGE": "de"}, english),
            ({"LC_ALL": "C", "LANG": "C.UTF-8", "LANGUAGE": "de"}, english),
        ]
        for env, (fault, usage) in rows:
            with self.subTest(env=env):
                self.assertEqual(d64dir("-q", bad, env=env), (1, "", fault))
                self.assertEqual(d64dir(env=env), (2, "", usage))
                status, out, err = d64dir("--help", env=env)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out.split("\n")[0] + "\n", usage)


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
