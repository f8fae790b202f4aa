"""kestro as a process on paths that could lead to files nobody named: paths are
kept whole up to the host's limit and refused beyond it, a data file that is
a symbolic link may not lead out of the list's directory, an image is never
written through a link found at its name, a list may not name an image's
name as a data file, a list that is there but cannot be read is no empty
disk, and an argument that ends in "." or ".." is the directory it names."""
import os
import shutil
import stat
import tempfile

import c64test
from c64test import NOBODY, TempDirCase, cbmconvert_files, nobody_tool, run, tool, tree

BANNER = (b"KESTRO.EXE :\r\nDOS-Files entsprechend Namensliste mit CBM-Namen\r\n"
          b"in virtuelles .D64-Diskfile schreiben\r\n\r\n")
USAGE = BANNER + b"Aufruf:  KESTRO <Verzeichnisname | Diskname> !!\r\n"


def collection(top):
    """notes.txt, and G/G.LST naming intro2 beside a file whose name is one letter
    shorter."""
    for name, data in (("notes.txt", b"keep\n"), ("G/intro", b"WRONG"), ("G/intro2", b"RIGHT"),
                       ("G/G.LST", b'"INTRO2","intro2"\r\n')):
        os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
        with open(os.path.join(top, name), "wb") as f:
            f.write(data)


class LongPaths(TempDirCase):
    def test_paths_past_255_characters_are_taken_whole(self):
        # Cut at 255 characters, the first argument's image would be notes.txt,
        # and the second's data file "intro" under the image name "G_1.D".
        for arg, status in (("./" * 123 + "notes.txt/x/GAMES", 1), ("./" * 124 + "G", 0),
                            ("./" * 2000 + "G", 0)):
            with self.subTest(length=len(arg)):
                top = tempfile.mkdtemp(dir=self.dir)
                collection(top)
                before = tree(top)
                code, out = run([tool("kestro"), arg], top)
                self.assertEqual(code, status, out[-300:])
                after = tree(top)
                if status:
                    self.assertTrue(out.endswith(b'\r\nDiskfile "%s" konnte nicht erzeugt werden !\r\n'
                                                 % (arg.upper()[:-5] + "GAMES_1.D64").encode()), out[-300:])
                    self.assertEqual(after, before)
                    continue
                directory = arg.upper().encode() + b"\\"
                self.assertIn(b'\r\nErzeuge Diskfile "%sG_1.D64"\r\n"%sintro2" => "INTRO2" \r\n'
                              % (directory, directory), out)
                image = after.pop(os.path.join("G", "G_1.D64"))
                self.assertEqual(after, before)
                path = os.path.join(top, "G", "G_1.D64")
                self.assertEqual(len(image), 683 * 256)
                self.assertEqual([(n.rstrip(b"\xa0"), d) for n, _, d in cbmconvert_files(path)],
                                 [(b"INTRO2", b"RIGHT")])

    def test_an_argument_past_the_host_limit_gets_the_usage_line(self):
        collection(self.dir)
        before = tree(self.dir)
        code, out = run([tool("kestro"), "./" * 2048 + "G"], self.dir)
        self.assertEqual((code, out), (2, USAGE))
        self.assertEqual(tree(self.dir), before)


class Links(TempDirCase):
    def test_a_data_file_may_not_lead_out_of_the_lists_directory(self):
        # As an unpacked archive may leave them: links among the data files.
        # Each run's list names the link (2) after a plain file (1).
        top = self.path("G")
        outside = self.write("secret", b"SECRET")
        self.write("G/1", b"one")
        self.write("G/sub/in", b"inner")
        cannot_open = b'Datei "G\\2" konnte nicht ge\x94ffnet werden !\r\n'
        for target, data in (("sub/in", b"inner"), ("1", b"one"), ("../G/1", b"one"),
                             (os.path.join(top, "1"), b"one"), ("sub/../1", b"one"),
                             ("../secret", None), (outside, None), ("sub/../../secret", None),
                             ("3", None), ("nothing", None)):
            with self.subTest(target):
                for n in ("2", "3"):
                    if os.path.lexists(os.path.join(top, n)):
                        os.unlink(os.path.join(top, n))
                os.symlink(target, os.path.join(top, "2"))
                os.symlink("../secret", os.path.join(top, "3"))  # a chain that leads out
                self.write("G/G.LST", b'"ONE","1"\r\n"TWO","2"\r\n')
                code, out = run([tool("kestro"), "G"], self.dir)
                got = [(n.rstrip(b"\xa0"), d) for n, _, d in cbmconvert_files(os.path.join(top, "G_1.D64"))]
                if data is None:
                    self.assertEqual(code, 1, out)
                    self.assertTrue(out.endswith(b'"G\\1" => "ONE" \r\n' + cannot_open), out)
                    self.assertEqual(got, [(b"ONE", b"one")])
                else:
                    self.assertEqual(code, 0, out)
                    self.assertEqual(got, [(b"ONE", b"one"), (b"TWO", data)])
                self.assertEqual(self.read("secret"), b"SECRET")


def image_files(path):
    return [(n.rstrip(b"\xa0"), d) for n, _, d in cbmconvert_files(path)]


class ImageLinks(TempDirCase):
    """A link found where an image is to be made is replaced by the image: its
    target, or the other names of a hard link, keep their bytes."""

    BIG = b"b" * (664 * 254)  # a disk's worth: a second image

    def test_links_at_the_images_names(self):
        inside = os.path.join("K", "K.LST")
        for kind, image, target in (("symlink", "K_1.D64", "notes.txt"), ("symlink", "K_2.D64", "notes.txt"),
                                    ("symlink", "K_1.D64", inside), ("symlink", "k_1.d64", "notes.txt"),
                                    ("hard", "K_1.D64", inside), ("hard", "K_2.D64", "notes.txt"),
                                    ("symlink", "K_1.D64", "nothing"), ("symlink", "K_1.D64", "/dev/null"),
                                    ("symlink", "K_2.D64", "pipe")):
            with self.subTest(kind=kind, image=image, target=target):
                top = tempfile.mkdtemp(dir=self.dir)
                lst = b'"A","a"\r\n"B","b"\r\n'
                for name, data in (("notes.txt", b"USER NOTES\n"), ("K/a", b"D"), ("K/b", self.BIG),
                                   (inside, lst)):
                    os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
                    with open(os.path.join(top, name), "wb") as f:
                        f.write(data)
                before = tree(top)
                pipe = os.path.join(top, "pipe")
                reader = None
                if target == "pipe":  # with a reader waiting, a write through the link would reach it
                    os.mkfifo(pipe)
                    reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
                link = os.path.join(top, "K", image)
                if kind == "symlink":
                    os.symlink(os.path.join("..", target) if target != inside else "K.LST", link)
                else:
                    os.link(os.path.join(top, target), link)
                code, out = run([tool("kestro"), "K"], top)
                self.assertEqual(code, 0, out)
                self.assert_link_target_untouched(target, reader, pipe)
                after = tree(top)
                for name in ("notes.txt", "K/a", "K/b", inside):
                    self.assertEqual(after[name], before[name], name)
                self.assertFalse(os.path.exists(os.path.join(top, "nothing")))
                made = {n for n in os.listdir(os.path.join(top, "K")) if n.upper().endswith(".D64")}
                self.assertEqual(made, {image, "K_1.D64" if image.upper() != "K_1.D64" else "K_2.D64"})
                for n in made:
                    st = os.lstat(os.path.join(top, "K", n))
                    self.assertTrue(stat.S_ISREG(st.st_mode) and st.st_nlink == 1, n)
                    self.assertEqual(st.st_size, 683 * 256)
                first = image if image.upper() == "K_1.D64" else "K_1.D64"  # an existing name in another case stays
                self.assertEqual(image_files(os.path.join(top, "K", first)), [(b"A", b"D")])
                self.assertEqual(image_files(os.path.join(top, "K", "K_2.D64")), [(b"B", self.BIG)])


class LinkedDirectory(TempDirCase):
    def test_the_named_directory_through_a_link_of_the_users(self):
        """The directory the user names is followed through a link of theirs;
        a link at an image's name in it is still replaced as a name."""
        self.write("real/K.LST", b'"A","a"\r\n')
        self.write("real/a", b"D")
        self.write("notes.txt", b"USER NOTES\n")
        os.symlink("real", self.path("K"))
        os.symlink("../notes.txt", self.path("real", "K_1.D64"))
        code, out = run([tool("kestro"), "K"], self.dir)
        self.assertEqual(code, 0, out)
        self.assertEqual(self.read("notes.txt"), b"USER NOTES\n")
        self.assertEqual(os.readlink(self.path("K")), "real")
        st = os.lstat(self.path("real", "K_1.D64"))
        self.assertTrue(stat.S_ISREG(st.st_mode) and st.st_nlink == 1)
        self.assertEqual(image_files(self.path("real", "K_1.D64")), [(b"A", b"D")])


class ListNamesAnImage(TempDirCase):
    """A list that names as a data file what one of the run's images may be
    called ends the run before anything is made."""

    def test_names_an_image_may_take(self):
        # COLLECTION's images: COLLEC_1.D64 ... COLLE_10.D64 ... C_1000000.D64.
        for disk, dos, taken in (("G", "g_1.d64", True), ("G", "G_12.D64", True), ("G", "g_1.D64", True),
                                 ("COLLECTION", "COLLE_10.D64", True), ("COLLECTION", "collec_3.d64", True),
                                 ("COLLECTION", "C_1000000.D64", True), ("G", "G_01.D64", False),
                                 ("G", "G_1.D64X", False), ("G", "G_.D64", False), ("G", "H_1.D64", False),
                                 ("COLLECTION", "COLLEC_10.D64", False), ("COLLECTION", "COLLECT_1.D64", False)):
            with self.subTest(disk=disk, dos=dos):
                top = tempfile.mkdtemp(dir=self.dir)
                os.mkdir(os.path.join(top, disk))
                for name, data in ((dos, b"MINE"), ("x", b"X"),
                                   (disk + ".LST", b'"X","x"\r\n"MINE","%s"\r\n' % dos.encode())):
                    with open(os.path.join(top, disk, name), "wb") as f:
                        f.write(data)
                before = tree(top)
                code, out = run([tool("kestro"), disk], top)
                if not taken:
                    self.assertEqual(code, 0, out)
                    continue
                self.assertEqual(code, 1, out)
                self.assertTrue(out.endswith(b'"\r\nDatei "%s\\%s" tr\x84gt den Namen eines Diskfiles !\r\n'
                                             % (disk.encode(), dos.encode())), out)
                self.assertNotIn(b"Erzeuge", out)
                self.assertEqual(tree(top), before)

    def test_a_line_that_cannot_be_read_is_reported_as_before(self):
        # The names are read up to the broken line; the run reports it there.
        self.write("G/x", b"X")
        self.write("G/G_1.D64", b"MINE")
        self.write("G/G.LST", b'"X","x"\r\nX,"x"\r\n"MINE","G_1.D64"\r\n')
        code, out = run([tool("kestro"), "G"], self.dir)
        self.assertEqual(code, 1, out)
        self.assertTrue(out.endswith(b'"G\\x" => "X" \r\nFehler in Namensliste: Zeile mu\xe1 mit " beginnen !\r\n'),
                        out)
        self.assertEqual(image_files(self.path("G", "G_1.D64")), [(b"X", b"X")])


def dot_collection(top):
    """ONE (its list inside, a subdirectory), lower (in lower case), THREE
    (its list beside it), FOUR (no list), and a plain file."""
    for name, data in (("ONE/ONE.LST", b'"A","a"\r\n'), ("ONE/a", b"one"), ("ONE/sub", None),
                       ("lower/lower.lst", b'"L","l"\r\n'), ("lower/l", b"ell"), ("THREE", None),
                       ("THREE.LST", b'"B","b"\r\n'), ("b", b"bee"), ("FOUR/x.prg", b"ex"), ("ONE/file", b"f")):
        path = os.path.join(top, name)
        os.makedirs(path if data is None else os.path.dirname(path), exist_ok=True)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)


def opened(path):
    return b'\x99ffne Namensliste "%s"\r\n' % path


def not_opened(path):
    return b'Namensliste "%s" konnte nicht ge\x94ffnet werden !\r\n' % path


def creates(path):
    return b'Erzeuge Diskfile "%s"\r\n' % path


ONE_INSIDE = [(b"A", b"one")]

# An argument whose last component is "." or ".." stands for the directory it
# names, by that directory's own name; the paths are composed from the
# argument as written. (where it runs, its arguments, the exit status, the
# lines after the banner, the images it makes and their files)
DOTS = [
    ("ONE", ["."], 0, opened(b".\\ONE.LST") + creates(b".\\ONE_1.D64") + b'".\\a" => "A" \r\n',
     {"ONE/ONE_1.D64": ONE_INSIDE}),
    ("ONE", ["./"], 0, opened(b".\\ONE.LST") + creates(b".\\ONE_1.D64") + b'".\\a" => "A" \r\n',
     {"ONE/ONE_1.D64": ONE_INSIDE}),
    ("ONE", ["./."], 0, opened(b"./.\\ONE.LST") + creates(b"./.\\ONE_1.D64") + b'"./.\\a" => "A" \r\n',
     {"ONE/ONE_1.D64": ONE_INSIDE}),
    ("ONE/sub", [".."], 0, opened(b"..\\ONE.LST") + creates(b"..\\ONE_1.D64") + b'"..\\a" => "A" \r\n',
     {"ONE/ONE_1.D64": ONE_INSIDE}),
    ("ONE", ["sub/.."], 0,
     opened(b"SUB/..\\ONE.LST") + creates(b"SUB/..\\ONE_1.D64") + b'"SUB/..\\a" => "A" \r\n',
     {"ONE/ONE_1.D64": ONE_INSIDE}),
    ("", ["ONE/."], 0, opened(b"ONE/.\\ONE.LST") + creates(b"ONE/.\\ONE_1.D64") + b'"ONE/.\\a" => "A" \r\n',
     {"ONE/ONE_1.D64": ONE_INSIDE}),
    ("lower", ["."], 0, opened(b".\\LOWER.LST") + creates(b".\\LOWER_1.D64") + b'".\\l" => "L" \r\n',
     {"lower/LOWER_1.D64": [(b"L", b"ell")]}),
    ("THREE", ["."], 0,
     not_opened(b".\\THREE.LST") + opened(b".\\..\\THREE.LST") + creates(b".\\..\\THREE_1.D64") +
     b'".\\..\\b" => "B" \r\n', {"THREE_1.D64": [(b"B", b"bee")]}),
    ("FOUR", ["."], 0, not_opened(b".\\FOUR.LST") + not_opened(b".\\..\\FOUR.LST") + creates(b".\\..\\FOUR_1.D64"),
     {"FOUR_1.D64": []}),
    ("FOUR", ["--list", "."], 0, b'Erzeuge Namensliste ".\\FOUR.LST"\r\n"X","x.prg"\r\n', {}),
    ("ONE", ["nothere/.."], 1, b'Verzeichnis "NOTHERE/.." konnte nicht gelesen werden !\r\n', {}),
    ("ONE", ["file/.."], 1, b'Verzeichnis "FILE/.." konnte nicht gelesen werden !\r\n', {}),
    ("ONE", ["--list", "nothere/."], 1, b'Verzeichnis "NOTHERE/." konnte nicht gelesen werden !\r\n', {}),
    # The root has no name: as "/" itself, the usage line.
    ("/", ["."], 2, USAGE[len(BANNER):], {}),
    ("/", [".."], 2, USAGE[len(BANNER):], {}),
    ("", ["/.."], 2, USAGE[len(BANNER):], {}),
    ("", ["--list", "/."], 2, USAGE[len(BANNER):], {}),
]


class DotArguments(TempDirCase):
    def test_dot_and_dot_dot_stand_for_the_directory_they_name(self):
        root = set(os.listdir("/"))
        for cwd, args, status, lines, images in DOTS:
            with self.subTest(cwd=cwd, args=args):
                top = tempfile.mkdtemp(dir=self.dir)
                dot_collection(top)
                before = tree(top)
                try:
                    code, out = run([tool("kestro")] + args, os.path.join(top, cwd))
                finally:
                    # An image or a list that a fault made in the root goes again.
                    for name in set(os.listdir("/")) - root:
                        if name.upper().endswith((".D64", ".LST")):
                            os.unlink(os.path.join("/", name))
                            self.fail("a file in the root: " + name)
                self.assertEqual((code, out), (status, BANNER + lines))
                after = tree(top)
                if args[0] == "--list" and status == 0:
                    self.assertEqual(after.pop(os.path.join("FOUR", "FOUR.LST")), b'"X","x.prg"\r\n')
                for image, files in images.items():
                    self.assertEqual(len(after.pop(image)), 683 * 256, image)
                    self.assertEqual(image_files(os.path.join(top, image)), files)
                self.assertEqual(after, before)


def names(root):
    """Every name under root, without opening anything (a pipe would wait)."""
    return {os.path.relpath(os.path.join(d, n), root) for d, dirs, files in os.walk(root) for n in dirs + files}


class UnreadableLists(TempDirCase):
    """Only a list that is not there is the empty disk; one that is there but
    cannot be opened ends the run with exit 1 and no image."""

    def cannot(self, path):
        return b'Namensliste "%s" konnte nicht ge\x94ffnet werden !\r\n' % path

    def test_a_list_that_cannot_be_read(self):
        if shutil.which("setpriv") is None or os.geteuid() != 0:
            self.skipTest("needs root and setpriv to run as another user")
        if os.environ.get("C64_VALGRIND"):
            self.skipTest("valgrind's wrappers and logs are root's alone")
        os.chmod(self.dir, 0o777)  # the unprivileged user makes its images here
        good = b'"A","a"\r\n'
        for place, how in (("K/K.LST", "unreadable"), ("K/K.LST", "fifo"), ("K/K.LST", "directory"),
                           ("K.LST", "unreadable"), ("K.LST", "fifo"), ("K.LST", "directory"),
                           ("K/K.LST", "unreadable, K.LST fine")):
            with self.subTest(place=place, how=how):
                top = tempfile.mkdtemp(dir=self.dir)
                os.chmod(top, 0o777)
                os.mkdir(os.path.join(top, "K"))
                os.chmod(os.path.join(top, "K"), 0o777)
                with open(os.path.join(top, "K", "a"), "wb") as f:
                    f.write(b"D")
                os.chmod(os.path.join(top, "K", "a"), 0o644)
                target = os.path.join(top, place)
                if how == "fifo":
                    os.mkfifo(target)
                elif how == "directory":
                    os.mkdir(target)
                else:
                    with open(target, "wb") as f:
                        f.write(good)
                    os.chmod(target, 0o200)
                if how.endswith("fine"):
                    for name in ("K.LST", "a"):
                        with open(os.path.join(top, name), "wb") as f:
                            f.write(good if name == "K.LST" else b"D")
                        os.chmod(os.path.join(top, name), 0o644)
                before = names(top)
                code, out = run(NOBODY + [nobody_tool("kestro"), "K"], top)
                lines = self.cannot(b"K\\K.LST")
                if how.endswith("fine"):
                    self.assertEqual(code, 0, out)
                    self.assertIn(lines + b'\x99ffne Namensliste "K.LST"\r\nErzeuge Diskfile "K_1.D64"\r\n', out)
                    continue
                self.assertEqual(code, 1, out)
                self.assertTrue(out.endswith(lines + self.cannot(b"K.LST")), out)
                self.assertEqual(names(top), before)

    def test_a_list_that_is_not_there_is_the_empty_disk(self):
        os.mkdir(self.path("K"))
        code, out = run([tool("kestro"), "K"], self.dir)
        self.assertEqual(code, 0, out)
        self.assertTrue(out.endswith(self.cannot(b"K\\K.LST") + self.cannot(b"K.LST") +
                                     b'Erzeuge Diskfile "K_1.D64"\r\n'), out)
        self.assertEqual(image_files(self.path("K_1.D64")), [])


if __name__ == "__main__":
    c64test.main()
