"""lzh2d64 as a user sees it: the order of its lines, its exit statuses,
--json, --keep, what it does to an older set of images, a file-size limit,
a full disk, Ctrl-C, and its progress line on a terminal (none elsewhere)."""
import json
import os
import resource
import shutil
import signal
import struct
import subprocess
import time
import unittest

import c64test
from c64test import SANITIZED, TempDirCase, Tmux, cc1541_check, need, tree
from lhatools import fennik
from shelflib import VALGRIND, lha, lzh2d64, member0, noise, stored

def sound(seed, members=2):
    return stored([(b"GAME%d" % k, noise(200 + 50 * k, seed + k)) for k in range(members)])


def three_images(seed):
    """Three 500-block files: an image each."""
    return stored([(b"PART %d" % k, noise(500 * 254, seed + k)) for k in range(3)])


class Behaviour(TempDirCase):
    def test_lines_in_the_order_of_the_arguments(self):
        """A directory stands for its .lzh and .lha files in any letter
        case, beneath it too, in the byte order of their paths, named by the
        directory as given; a link to a directory is not followed."""
        tree_ = {
            "D/Zed.LZH": sound(1), "D/a/Inner.lha": sound(2), "D/a.b/Dot.lzh": sound(3), "D/B.lha": sound(4),
            "D/x.LzH": sound(5), "D/c.txt": sound(6), "D/bad.lzh": b"not an archive", "D/lha": sound(7),
            "E/First.lzh": sound(8), "single.lzh": sound(9),
        }
        for name, data in tree_.items():
            self.write(name, data)
        os.symlink(self.path("E"), self.path("D", "link"))
        os.makedirs(self.path("out"))
        status, out, err = lzh2d64(["-o", "out", "-j", "4", "single.lzh", "D", "E"], self.dir)
        self.assertEqual(status, 1, err)
        self.assertEqual([line for line in err.decode().splitlines() if not line.startswith("lzh2d64: 8 ")],
                         ["lzh2d64: D/bad.lzh: no member to put on a disk (is it an LHA archive?)"])
        self.assertTrue(err.decode().splitlines()[-1].startswith("lzh2d64: 8 archives, 7 images, 1 failed, "), err)
        # "a.b/Dot.lzh" before "a/Inner.lha": "." (46) comes before "/" (47).
        order = ["single.lzh", "D/B.lha", "D/Zed.LZH", "D/a.b/Dot.lzh", "D/a/Inner.lha", "D/x.LzH", "E/First.lzh"]
        self.assertEqual(out.decode().splitlines(), ["%s: 2 files -> %s_1.D64" % (a, a.split("/")[-1].split(".")[0].upper())
                                                    for a in order])

    def test_exit_statuses(self):
        self.write("GOOD.LZH", sound(1))
        self.write("BAD.LZH", b"")
        cases = [
            # (arguments, exit status, standard output holds)
            (["GOOD.LZH"], 0, b"GOOD.LZH: 2 files -> GOOD_1.D64\n"),
            (["-j1", "GOOD.LZH"], 0, b"GOOD.LZH: 2 files -> GOOD_1.D64\n"),
            (["GOOD.LZH", "BAD.LZH"], 1, b"GOOD.LZH: 2 files -> GOOD_1.D64\n"),
            (["MISSING.LZH"], 1, b""),
            ([], 2, b""),
            (["-x", "GOOD.LZH"], 2, b""),
            (["-j", "0", "GOOD.LZH"], 2, b""),
            (["-j", "x", "GOOD.LZH"], 2, b""),
            (["-j", "-1", "GOOD.LZH"], 2, b""),
            (["-j", "1024", "GOOD.LZH"], 0, b"GOOD.LZH: 2 files -> GOOD_1.D64\n"),
            (["-j", "1025", "GOOD.LZH"], 2, b""),
            (["-j", "99999999999", "GOOD.LZH"], 2, b""),
            (["GOOD.LZH", "-j"], 2, b""),
            (["-o"], 2, b""),
            (["--help"], 0, b"Usage: lzh2d64 "),
            (["--version"], 0, b"lzh2d64 "),
        ]
        for args, expected, text in cases:
            with self.subTest(args=args):
                status, out, err = lzh2d64(args, self.dir)
                self.assertEqual(status, expected, err)
                self.assertIn(text, out)
                if expected == 2:
                    self.assertIn(b"Usage: lzh2d64 ", err)
                self.assertEqual(os.path.exists(self.path("GOOD")), b"GOOD_1" in text)
                shutil.rmtree(self.path("GOOD"), True)

    def test_json_agrees_with_the_text(self):
        shelf = {
            "GOOD.LZH": sound(1),
            "NOTED.LZH": stored([(b"DATA,D", b"x"), (b"REL,R", b"r"), (b"PLAIN", b"p")]),
            "EMPTY.LZH": b"",
            "CUT.LZH": member0(b"CUT", noise(500, 2))[:300],
            "ROLL.LZH": three_images(3),
        }
        for name, data in shelf.items():
            self.write(name, data)
        names = list(shelf)
        for d in ("text", "json"):
            os.makedirs(self.path(d))
        tstatus, tout, terr = lzh2d64(["-o", "text"] + names, self.dir)
        jstatus, jout, jerr = lzh2d64(["-o", "json", "--json"] + names, self.dir)
        self.assertEqual((tstatus, jstatus), (1, 1))
        # The same lines on standard error, the same files.
        self.assertEqual(terr.split(b"\n")[:-2], jerr.split(b"\n")[:-2])
        self.assertEqual(tree(self.path("text")), tree(self.path("json")))
        objects = [json.loads(line) for line in jout.decode().splitlines()]
        self.assertEqual([o["archive"] for o in objects], names)
        lines = iter(tout.decode().splitlines())
        errors = terr.decode().splitlines()
        for o in objects:
            with self.subTest(archive=o["archive"]):
                stem = o["archive"].split(".")[0]
                self.assertEqual(set(o) - {"error"}, {"archive", "ok", "directory", "files", "images", "notes"})
                self.assertEqual("error" in o, not o["ok"])
                self.assertEqual(os.path.normpath(o["directory"]), os.path.join("json", stem))
                notes = ["lzh2d64: %s: note: %s" % (o["archive"], n) for n in o["notes"]]
                self.assertEqual(notes, [e for e in errors if e.startswith("lzh2d64: %s: note: " % o["archive"])])
                if o["ok"]:
                    self.assertEqual(next(lines), "%s: %d files -> %s" % (o["archive"], o["files"], " ".join(o["images"])))
                    self.assertEqual(sorted(o["images"]), sorted(os.listdir(self.path("json", stem))))
                else:
                    self.assertIn("lzh2d64: %s: %s" % (o["archive"], o["error"]), errors)
                    self.assertEqual((o["files"], o["images"]), (0, []))
        self.assertEqual(len([n for o in objects for n in o["notes"]]), 2)
        self.assertEqual(objects[-1]["images"], ["ROLL_1.D64", "ROLL_2.D64", "ROLL_3.D64"])

    def test_a_member_the_renaming_keeps_is_named_with_why(self):
        """Whatever liblhasa calls the member (lower case, "/"), the line
        says why the renaming kept it, in lzh2d64's words."""
        need("lha")
        for k, (command, paths, why) in enumerate([
                ("c1q", ["GAME", "DEMOS/SCROLLER", "INTRO"],
                 'member 2 "demos/scroller" (-lh0-) is not numbered by the renaming: it would be left out'
                 ' (it lies in the directory "DEMOS")'),
                ("c2q", ["GAME", "DEMOS"],
                 'member 2 "demos/" (-lhd-) is not numbered by the renaming: it would be left out'
                 ' (its method -lhd- is not renamed)'),
        ]):
            with self.subTest(command=command):
                src = self.path("src%d" % k)
                os.makedirs(os.path.join(src, "DEMOS"))
                for name in ("GAME", "DEMOS/SCROLLER", "INTRO"):
                    self.write(os.path.join("src%d" % k, name), name.encode())
                subprocess.run(["lha", command, "../DIRS%d.LZH" % k] + paths, cwd=src, check=True,
                               stdout=subprocess.DEVNULL, timeout=120)
                status, out, err = lzh2d64(["DIRS%d.LZH" % k], self.dir)
                self.assertEqual((status, out), (1, b""), err)
                self.assertEqual(err.decode().splitlines()[0], "lzh2d64: DIRS%d.LZH: %s" % (k, why))

    def test_an_archive_that_ends_early_names_the_member_it_cuts(self):
        """Cut in each of three members' header or data, or a member whose
        header says more data than there is: the line names that member."""
        need("lha")
        os.makedirs(self.path("work"))
        whole = lha(self.path("work"), "c2q", [("A", noise(300, 1)), ("B", noise(40000, 2)), ("C", noise(30000, 3))])
        starts, at = [], 0
        while at < len(whole) - 1:  # level-2 headers: their size, then the packed size at 7
            header, packed = struct.unpack_from("<H", whole, at)[0], struct.unpack_from("<I", whole, at + 7)[0]
            starts.append((at, header, packed))
            at += header + packed
        self.assertEqual(len(starts), 3)
        cases = []
        for k, (start, header, packed) in enumerate(starts, 1):
            cases.append(("H%d.LZH" % k, whole[:start + header - 1],
                          "member %d ends early: the archive holds %d of the %d bytes of its header"
                          % (k, header - 1, header)))
            cases.append(("D%d.LZH" % k, whole[:start + header + packed // 2],
                          "member %d ends early: the archive holds %d of the %d bytes of its data"
                          % (k, packed // 2, packed)))
        # A level-0 member 2 whose header (its checksum made right) says 100
        # bytes more than follow it.
        second = bytearray(member0(b"TWO", noise(200, 4)))
        second[7:11] = struct.pack("<I", 300)
        second[1] = sum(second[2:2 + second[0]]) & 0xFF
        cases.append(("RAISED.LZH", member0(b"ONE", noise(100, 5)) + bytes(second),
                      "member 2 ends early: the archive holds 200 of the 300 bytes of its data"))
        for name, data, line in cases:
            self.write(name, data)
        status, out, err = lzh2d64([name for name, _, _ in cases], self.dir)
        self.assertEqual((status, out), (1, b""), err)
        lines = err.decode().splitlines()
        for name, _, line in cases:
            with self.subTest(archive=name):
                self.assertIn("lzh2d64: %s: %s" % (name, line), lines)
                self.assertFalse(os.path.exists(self.path(name.split(".")[0])))

    def test_the_output_directory_is_named_as_the_user_writes_it(self):
        """A failed write names the archive's directory as -o gives it (or
        alone without -o), in the letter case it has, as --json does."""
        self.write("GAMES.LZH", sound(1))
        cases = [
            # (-o as given, where the directory lies, as the line names it)
            ([], "GAMES", "GAMES"),
            ([], "games", "games"),
            (["-o", "."], "GAMES", "GAMES"),
            (["-o", "out"], "out/GAMES", "out/GAMES"),
            (["-o", "out/"], "out/GAMES", "out/GAMES"),
            (["-o", "./out"], "out/GAMES", "./out/GAMES"),
            (["-o", "out/deeper/.."], "out/GAMES", "out/deeper/../GAMES"),
            (["-o", self.path("out")], "out/GAMES", self.path("out", "GAMES")),
        ]
        for args, where, shown in cases:
            with self.subTest(args=args, where=where):
                for d in ("GAMES", "games", "out"):
                    shutil.rmtree(self.path(d), True)
                os.makedirs(self.path("out", "deeper"))
                # The image's name is taken by a directory.
                os.makedirs(self.path(where, "GAMES_1.D64"))
                for json_ in ([], ["--json"]):
                    status, out, err = lzh2d64(json_ + args + ["GAMES.LZH"], self.dir)
                    self.assertEqual(status, 1, err)
                    self.assertIn(b"lzh2d64: GAMES.LZH: GAMES_1.D64 cannot be written in %s: Is a directory\n"
                                  % shown.encode(), err)
                    if json_:
                        self.assertEqual(json.loads(out)["directory"], shown)

    def test_the_output_directory_is_made_as_mkdir_p_makes_it(self):
        """-o DIR: DIR's missing parents are made; DIR and what is made are
        never links, a parent the user names may be one; what the system
        refuses is named in its words."""
        self.write("GAMES.LZH", sound(1))
        cases = [
            # (-o DIR, where GAMES/ must be then, or the line of the refusal)
            ("a/b/c", "a/b/c/GAMES", None),
            ("real/new/deeper/", "real/new/deeper/GAMES", None),
            ("to-real/new", "real/new/GAMES", None),  # a link the user names on the way
            ("real", "real/GAMES", None),
            ("to-real", None, "the output directory to-real is a symbolic link"),
            ("to-real/", None, "the output directory to-real/ is a symbolic link"),
            ("dangling", None, "the output directory dangling is a symbolic link"),
            ("file", None, "the output directory file cannot be made: Not a directory"),
            ("file/x/y", None, "the output directory file/x/y cannot be made: Not a directory"),
            ("dangling/x", None, "the output directory dangling/x cannot be made: No such file or directory"),
            ("", None, "the output directory  cannot be made: No such file or directory"),
        ]
        for outdir, made, refusal in cases:
            with self.subTest(outdir=outdir):
                for d in ("a", "real", "nowhere"):
                    shutil.rmtree(self.path(d), True)
                for f in ("to-real", "dangling", "file"):
                    if os.path.lexists(self.path(f)):
                        os.remove(self.path(f))
                os.makedirs(self.path("real"))
                os.symlink("real", self.path("to-real"))
                os.symlink("nowhere", self.path("dangling"))
                self.write("file", b"x")
                status, out, err = lzh2d64(["-o", outdir, "GAMES.LZH"], self.dir)
                if refusal is None:
                    self.assertEqual((status, out), (0, b"GAMES.LZH: 2 files -> GAMES_1.D64\n"), err)
                    self.assertEqual(os.listdir(self.path(made)), ["GAMES_1.D64"])
                    parts = made.split("/")
                    # Each directory made is one, not a link.
                    for k in range(1, len(parts) + 1):
                        self.assertFalse(os.path.islink(self.path(*parts[:k])), parts[:k])
                else:
                    self.assertEqual((status, out, err), (1, b"", b"lzh2d64: %s\n" % refusal.encode()))
                    self.assertEqual(os.listdir(self.path("real")), [])
                    self.assertFalse(os.path.lexists(self.path("nowhere")))
                    self.assertEqual(self.read("file"), b"x")

    def test_what_the_system_refuses_is_named_in_its_words(self):
        """A read or write that fails names the C library's text for its
        error; an archive that ends before its size says so."""
        shim = os.environ.get("C64_FAULT_SHIM")
        if not shim or SANITIZED or VALGRIND:
            self.skipTest("no fault shim in this build")
        self.write("GAMES.LZH", sound(1))
        cases = [
            # (the shim's faults, the line)
            ({"FILE": "GAMES.LZH", "OP": "read", "NTH": 1}, "GAMES.LZH: cannot be read: Input/output error"),
            ({"FILE": "GAMES.LZH", "OP": "read", "NTH": 1, "SHORT": 1}, "GAMES.LZH: cannot be read whole"),
            ({"FILE": ".part", "NTH": 1, "ERRNO": 5},
             "GAMES.LZH: GAMES_1.D64 cannot be written in GAMES: Input/output error"),
            ({"FILE": ".part", "BYTES": 1000, "ERRNO": 28},
             "GAMES.LZH: GAMES_1.D64 cannot be written in GAMES: No space left on device"),
            ({"FILE": ".part", "OP": "close", "NTH": 1},
             "GAMES.LZH: GAMES_1.D64 cannot be written in GAMES: Input/output error"),
        ]
        for faults, line in cases:
            with self.subTest(faults=faults):
                env = {"LD_PRELOAD": shim}
                env.update({"C64_FAULT_" + k: str(v) for k, v in faults.items()})
                status, out, err = lzh2d64(["GAMES.LZH"], self.dir, env=env)
                self.assertEqual((status, out), (1, b""), err)
                self.assertEqual(err.decode().splitlines()[0], "lzh2d64: " + line)
                self.assertFalse(os.path.exists(self.path("GAMES")))

    def test_keep_writes_fenniks_own_copy_and_list(self):
        need("lha")
        os.makedirs(self.path("work"))
        archives = {
            "L0.LZH": lha(self.path("work"), "c0q", [("game", noise(900, 1)), ("Text,s", b"READY.\r" * 99)]),
            "L2.lha": lha(self.path("work"), "c2o7q", [("game", noise(900, 2)), ("Text,s", b"READY.\r" * 99)]),
            "MIXED.LZH": sound(3, 5),
        }
        for name, data in archives.items():
            self.write(name, data)
            self.write(os.path.join("fennik", name), data)
            self.assertEqual(fennik(name, self.path("fennik"))[0], 0)
        os.makedirs(self.path("out"))
        status, out, err = lzh2d64(["--keep", "-o", "out"] + list(archives), self.dir)
        self.assertEqual(status, 0, err)
        for name in archives:
            with self.subTest(archive=name):
                stem = name.split(".")[0]
                mine = tree(self.path("out", stem))
                self.assertEqual({n: d for n, d in mine.items() if not n.endswith(".D64")},
                                 tree(self.path("fennik", stem)))

    def test_a_new_set_replaces_an_older_longer_one_only_when_it_succeeds(self):
        self.write("GAMES.LZH", three_images(1))
        status, out, err = lzh2d64(["GAMES.LZH"], self.dir)
        self.assertEqual(out, b"GAMES.LZH: 3 files -> GAMES_1.D64 GAMES_2.D64 GAMES_3.D64\n", err)
        # An image in another letter case, and a file of the user's.
        os.rename(self.path("GAMES", "GAMES_3.D64"), self.path("GAMES", "games_3.d64"))
        self.write("GAMES/NOTES.TXT", b"mine")
        older = tree(self.path("GAMES"))
        for broken in (b"", three_images(1)[:-1000], three_images(1)[:300000]):
            with self.subTest(broken=len(broken)):
                self.write("GAMES.LZH", broken)
                status, out, err = lzh2d64(["GAMES.LZH"], self.dir)
                self.assertEqual((status, out), (1, b""), err)
                self.assertEqual(tree(self.path("GAMES")), older)
        self.write("GAMES.LZH", sound(2))
        status, out, err = lzh2d64(["GAMES.LZH"], self.dir)
        self.assertEqual((status, out), (0, b"GAMES.LZH: 2 files -> GAMES_1.D64\n"), err)
        self.assertEqual(sorted(os.listdir(self.path("GAMES"))), ["GAMES_1.D64", "NOTES.TXT"])
        self.assertNotEqual(self.read("GAMES/GAMES_1.D64"), older["GAMES_1.D64"])

    def assert_no_partial(self, folder, done):
        """No temporary file anywhere under folder; the images of the
        archives done (stem: image names) are there and sound, and no other."""
        need("cc1541")
        for d, _, names in os.walk(folder):
            stem = os.path.relpath(d, folder)
            if d == folder:
                continue
            self.assertEqual(sorted(names), sorted(done.get(stem, [])), stem)
            for n in names:
                ok, _, _, text = cc1541_check(os.path.join(d, n))
                self.assertTrue(ok, text)

    def done(self, out):
        """{stem: image names} of the lines of standard output."""
        result = {}
        for line in out.decode().splitlines():
            archive, images = line.split(" files -> ")
            result[archive.split(": ")[0].split("/")[-1].split(".")[0]] = images.split()
        return result

    @unittest.skipIf(VALGRIND, "the limit binds valgrind's own log too")
    def test_a_file_size_limit(self):
        """Under `ulimit -f` (100 KB; an image takes 171 KB) every archive
        fails with its line, and nothing is left of any."""
        for k in range(3):
            self.write("A%d.LZH" % k, sound(k))
        os.makedirs(self.path("out"))

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (100 * 1024, 100 * 1024))

        p = subprocess.run([c64test.tool("lzh2d64"), "-o", "out", "A0.LZH", "A1.LZH", "A2.LZH"], cwd=self.dir,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                           preexec_fn=limit, env=dict(os.environ, LC_ALL="C"))
        self.assertEqual((p.returncode, p.stdout), (1, b""), p.stderr)
        for k in range(3):
            self.assertIn(b"lzh2d64: A%d.LZH: A%d_1.D64 cannot be written in " % (k, k), p.stderr)
        self.assertEqual(self.files("out"), [])

    def files(self, folder):
        return sorted(os.path.relpath(os.path.join(d, n), self.path(folder))
                      for d, dirs, names in os.walk(self.path(folder)) for n in dirs + names)

    def test_a_full_disk(self):
        """A tmpfs of 400 KB takes two images: the third archive fails with
        its line and leaves nothing; the two before are whole."""
        disk = self.path("disk")
        os.makedirs(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=400k", "tmpfs", disk], stderr=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL).returncode != 0:
            raise unittest.SkipTest("no small tmpfs can be mounted here (root only)")
        self.addCleanup(subprocess.run, ["umount", disk])
        for k in range(4):
            self.write("A%d.LZH" % k, sound(k))
        status, out, err = lzh2d64(["-j", "1", "-o", disk, "A0.LZH", "A1.LZH", "A2.LZH", "A3.LZH"], self.dir)
        self.assertEqual(status, 1, err)
        self.assertEqual(out, b"A0.LZH: 2 files -> A0_1.D64\nA1.LZH: 2 files -> A1_1.D64\n")
        for k in (2, 3):
            self.assertIn(b"lzh2d64: A%d.LZH: A%d_1.D64 cannot be written in " % (k, k), err)
            self.assertIn(b"No space left on device", err)
        self.assert_no_partial(disk, self.done(out))

    def big_shelf(self, count):
        """count archives of two images each, packed small (zeros)."""
        need("lha")
        os.makedirs(self.path("work"))
        data = lha(self.path("work"), "c0q", [("PART %d" % k, bytes(60000 + k)) for k in range(3)])
        for k in range(count):
            self.write("shelf/S%04d.LZH" % k, data)

    def test_ctrl_c_leaves_only_whole_images(self):
        self.big_shelf(3000)
        os.makedirs(self.path("out"))
        p = subprocess.Popen([c64test.tool("lzh2d64"), "-j", "2", "-o", "out", "shelf"], cwd=self.dir,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, LC_ALL="C"))
        # Stopped once a few archives are done.
        end = time.monotonic() + 60
        while len(os.listdir(self.path("out"))) < 20 and time.monotonic() < end:
            time.sleep(0.01)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 255, err)
        done = self.done(out)
        self.assertGreater(len(done), 0)
        self.assertLess(len(done), 3000)
        # Each directory holds both images of its archive, or nothing; the
        # directories of archives done beyond the printed lines count too.
        dirs = [d for d in os.listdir(self.path("out"))]
        for d in dirs:
            names = sorted(os.listdir(self.path("out", d)))
            self.assertIn(names, ([], ["%s_1.D64" % d, "%s_2.D64" % d]), d)
            if names:
                done.setdefault(d, names)
        for stem in self.done(out):
            self.assertIn(stem, dirs)
        # Every image is sound by d64dir's verdict; a sample by cc1541's.
        images = [self.path("out", d, n) for d, names in done.items() for n in names]
        check = subprocess.run([c64test.tool("d64dir"), "-q"] + images, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(check.returncode, 0, check.stdout[-2000:])
        for image in images[:3] + images[-3:]:
            self.assertTrue(cc1541_check(image)[0])

    def test_as_a_shell_starts_it(self):
        """Each standard descriptor closed (the file the run opens never takes
        its number), and paths past 255 and 4,096 bytes: a long path is taken
        whole, one the host cannot open fails with its line."""
        self.write("A0.LZH", sound(0))
        for fd in (0, 1, 2):
            with self.subTest(closed=fd):
                shutil.rmtree(self.path("A0"), ignore_errors=True)
                p = subprocess.run(["sh", "-c", 'exec "$0" A0.LZH %d>&-' % fd, c64test.tool("lzh2d64")],
                                   cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(os.listdir(self.path("A0")), ["A0_1.D64"])
                if fd != 1:
                    self.assertEqual(p.stdout, b"A0.LZH: 2 files -> A0_1.D64\n")
        deep = "/".join(["d" * 200] * 2)  # 401 bytes
        deeper = "/".join(["d" * 200] * 21)  # 4,220 bytes: no host path
        os.makedirs(self.path(deep))
        self.write(deep + "/LONG.LZH", sound(1))
        status, out, err = lzh2d64(["-o", deep, deep + "/LONG.LZH"], self.dir)
        self.assertEqual((status, out), (0, b"%s/LONG.LZH: 2 files -> LONG_1.D64\n" % deep.encode()), err)
        self.assertEqual(os.listdir(self.path(deep, "LONG")), ["LONG_1.D64"])
        status, out, err = lzh2d64([deeper + "/X.LZH"], self.dir)
        self.assertEqual((status, out), (1, b""), err)
        self.assertIn(b"X.LZH: cannot be opened: File name too long\n", err)

    def test_a_reader_that_goes_away(self):
        """Standard output a pipe whose reader stops after the first line:
        the failed write ends the run with its run-time error (EPIPE's),
        after the workers have undone what they began; no crash, no
        temporary file, and each directory whole or gone."""
        # More lines (JSON, some 170 bytes each) than a pipe holds.
        self.big_shelf(600)
        os.makedirs(self.path("out"))
        p = subprocess.Popen([c64test.tool("lzh2d64"), "-j", "2", "--json", "-o", "out", "shelf"], cwd=self.dir,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, LC_ALL="C"))
        self.assertEqual(json.loads(p.stdout.readline())["archive"], "shelf/S0000.LZH")
        p.stdout.close()
        err = p.stderr.read()
        p.wait(timeout=60)
        self.assertEqual(p.returncode, 32, err)
        for d in os.listdir(self.path("out")):
            self.assertIn(sorted(os.listdir(self.path("out", d))), ([], ["%s_1.D64" % d, "%s_2.D64" % d]), d)

    def test_no_progress_unless_on_a_terminal(self):
        self.big_shelf(300)
        self.write("shelf/BAD.LZH", b"")
        os.makedirs(self.path("out"))
        status, out, err = lzh2d64(["-j", "2", "-o", "out", "shelf"], self.dir)
        self.assertEqual(status, 1)
        lines = err.split(b"\n")
        self.assertEqual(lines[-1], b"")
        self.assertEqual(lines[0], b"lzh2d64: shelf/BAD.LZH: no member to put on a disk (is it an LHA archive?)")
        self.assertTrue(lines[1].startswith(b"lzh2d64: 301 archives, 600 images, 1 failed, "), err)
        self.assertEqual(len(lines), 3)
        self.assertNotIn(b"\r", err)
        self.assertNotIn(b"\x1b", err)

    @unittest.skipIf(VALGRIND, "minutes under memcheck")
    def test_a_progress_line_on_a_terminal(self):
        self.big_shelf(1500)
        self.write("shelf/S0700.LZH", b"")  # a failure in the middle
        os.makedirs(self.path("out"))
        t = Tmux(self.dir, width=100, height=10)
        self.addCleanup(t.close)
        t.start("%s -j 1 -o out shelf >/dev/null" % c64test.tool("lzh2d64"))
        screen = t.wait_for("archives, ")
        self.assertRegex(screen, r"[0-9]+/1500 archives, [0-9]+/s, [01] failed")
        self.assertEqual(t.wait_done(), 1)
        rows = [r.rstrip() for r in t.rows()]
        # The failure and the summary each on a line of their own, the
        # progress line wiped.
        self.assertIn("lzh2d64: shelf/S0700.LZH: no member to put on a disk (is it an LHA archive?)", rows)
        summary = [r for r in rows if "1500 archives, " in r]
        self.assertEqual(len(summary), 1, rows)
        self.assertTrue(summary[0].startswith("lzh2d64: 1500 archives, 2998 images, 1 failed, "), rows)
        self.assertFalse([r for r in rows if "/1500 archives" in r], rows)


if __name__ == "__main__":
    c64test.main()
