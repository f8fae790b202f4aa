"""Shared by the lzh2d64 tests: archives built by jlha-utils' lha and by the
header layout, the shelves made of them, and runs of lzh2d64 and of its
reference, examples/road.sh, each in a directory of its own."""
import os
import re
import shutil
import struct
import subprocess
import tempfile

import c64test
from c64test import BIN, SOURCE, TempDirCase, tree
from lhatools import crc16, noise  # noqa: F401  (the tests take them from here too)

# Under valgrind's memcheck (faults_valgrind): times and memory are its own.
VALGRIND = bool(os.environ.get("C64_VALGRIND"))
# The largest file an empty disk takes: 664 blocks of 254 bytes.
DISK_BYTES = 664 * 254
# Each shelf runs without and with -u (kestro's Upcase question answered Esc, A).
VARIANTS = ([], ["-u"])
STAMP = 0x233B6F21  # a DOS date and time, as every hand-built member has it


def text(n, seed):
    """Bytes that compress: BASIC lines with a number of their own."""
    out = b"".join(b'%d PRINT "LINE %d"\r' % (10 * k, seed * 1000 + k) for k in range(n // 16 + 1))
    return out[:n]


def member0(name, data, method=b"-lh0-", size=None, crc=None):
    """A level-0 member from the header layout: `data` as packed, `size` the
    unpacked size (default: len(data)), `crc` the data CRC (default: right
    for stored data)."""
    size = len(data) if size is None else size
    crc = crc16(data) if crc is None else crc
    h = method + struct.pack("<IIIBBB", len(data), size, STAMP, 0x20, 0, len(name)) + name + struct.pack("<H", crc)
    return bytes([len(h), sum(h) & 0xFF]) + h + data


def with_area(name, data):
    """A stored level-0 member whose header has an extended area of three
    bytes of its own (its size byte counts them): one fennik leaves alone."""
    h = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), STAMP, 0x20, 0, len(name)) + name
    h += struct.pack("<H", crc16(data)) + b"\x00\x00\x00"
    return bytes([len(h), sum(h) & 0xFF]) + h + data


def stored(members, end=True):
    """An archive of stored level-0 members [(name bytes, data)], with an end mark."""
    return b"".join(member0(n, d) for n, d in members) + (b"\x00" if end else b"")


def lha(workdir, command, members):
    """The bytes of the archive that `lha COMMAND` makes of [(member name,
    bytes)] (the names may hold a path); built in a fresh folder of workdir."""
    src = os.path.join(workdir, "lha.%d" % len(os.listdir(workdir)))
    os.makedirs(src)
    for name, data in members:
        p = os.path.join(src, name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
    subprocess.run(["lha", command, "OUT.LZH"] + [n for n, _ in members], cwd=src, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    with open(os.path.join(src, "OUT.LZH"), "rb") as f:
        data = f.read()
    shutil.rmtree(src)
    return data


def level2_header(archive):
    """(header size, packed size, unpacked size, CRC) of the first member of a
    level-2 archive, read at the layout's offsets."""
    size, = struct.unpack_from("<H", archive, 0)
    packed, unpacked = struct.unpack_from("<II", archive, 7)
    crc, = struct.unpack_from("<H", archive, 21)
    return size, packed, unpacked, crc


def mixed(seed):
    """Members of every kind lha packs: compressible text, noise it stores, an empty file."""
    return [("game", noise(900, seed)), ("Text,s", text(5000, seed)), ("EMPTY", b"")]


def generated_shelf(workdir):
    """The generated shelf: [(argument, file name, bytes)], in argument order.
    Every archive has a directory of its own. Those that road.sh fails are
    marked "bad"; road.sh and lzh2d64 are held against each other."""
    shelf = []

    def add(argument, data, file=None):
        shelf.append((argument, file or argument, data))

    # Every header level with every method lha writes.
    for level in "012":
        for method in ("z", "o5", "o6", "o7"):
            add("L%s%s.LZH" % (level, method.upper()), lha(workdir, "c%s%sq" % (level, method), mixed(int(level) * 7 + len(method))))
    add("lower.lha", lha(workdir, "c2q", [("little one", noise(300, 1)), ("Seq File,s", b"ready.\r" * 40)]))
    # Three 237-block files: the third goes to a second image (664 blocks).
    add("ROLL664.LZH", stored([(b"PART %d" % k, noise(60000, 10 + k)) for k in range(3)]))
    # A disk's worth of zeros (lha packs them small), one byte more fails.
    add("FULL.LZH", lha(workdir, "c0q", [("ONE", b"1"), ("ZEROS", bytes(DISK_BYTES))]))
    add("OVER.LZH", lha(workdir, "c0q", [("ONE", b"1"), ("ZEROS", bytes(DISK_BYTES + 1))]))  # bad
    # 145 entries: the directory of one image holds 144.
    add("ROLL144.LZH", stored([(b"F%03d" % k, noise(k % 5 * 60, k)) for k in range(145)]))
    add("TYPES.LZH", stored([(b"GONE,D", b""), (b"DATA,D", b"x"), (b"REL,R", noise(300, 2)),
                             (b"SEQ,S", b"SEQ\r"), (b"USR,U", noise(600, 3)), (b"user,usr", b"u"),
                             (b"PRG,P", noise(254, 4)), (b"SAME", b"first"), (b"SAME", b"second"),
                             (b"SEVENTEEN CHARS17", b"17"), (b"ODD,Q", b"q"), (b"", b"nameless")]))
    add("EMPTY.LZH", stored([(b"A", b""), (b"B,S", b""), (b"C,D", b"")]))
    # Names of archives a shell or an option parser would take apart.
    add("A&B.LZH", stored([(b"AND", b"&")]))
    add("NEW\nLINE.LZH", stored([(b"A\nB", noise(300, 5)), (b"C", b"C")]))
    add("TAB\tX.LZH", stored([(b"TAB", b"\t")]))
    add(os.fsdecode(b"GR\xc3\x9cN.LZH"), stored([(b"GR\x9aN", b"green")]))  # a UTF-8 name, a CP437 member
    add("-h.lzh", stored([(b"HELP", noise(10, 7))]))
    add("C:DRIVE.LZH", stored([(b"ON C", b"c")]), file="DRIVE.LZH")
    # Ctrl-Z padding of a transfer in 128-byte blocks.
    add("PADDED.LZH", stored([(b"GAME", noise(300, 8))]) + b"\x1a" * 100)

    # Broken archives.
    two = lha(workdir, "c0q", [("FIRST", noise(500, 20)), ("SECOND", text(3000, 21))])
    add("CUTDATA.LZH", two[:len(two) - 200])  # bad: the second member's data cut
    first = 2 + two[0] + struct.unpack_from("<I", two, 7)[0]
    # Cut inside the second header: 10 bytes behind the first member hide none.
    add("CUTHEAD.LZH", two[:first + 10])
    add("GARBAGE.LZH", noise(3000, 22))  # bad
    add("NOTHING.LZH", b"")  # bad
    add("NOTES.LZH", b"not an archive\n")  # bad
    add("BADCRC.LZH", member0(b"GAME", noise(400, 23), crc=crc16(noise(400, 23)) ^ 1) + b"\x00")  # bad
    packed = bytearray(lha(workdir, "c0o5q", [("TEXT", text(8000, 24))]))
    packed[len(packed) // 2] ^= 0x55
    add("FLIPPED.LZH", bytes(packed))  # bad: a byte of the -lh5- data changed
    # At level 0 lha writes the path into the name, which fennik renames.
    add("SUBDIR.LZH", lha(workdir, "c0q", [("GAME", noise(100, 25)), ("sub/FILE", b"in a folder")]))
    add("SUBDIR2.LZH", lha(workdir, "c2q", [("GAME", noise(100, 26)), ("sub/FILE", b"in a folder")]))  # bad: a directory part
    add("METHOD.LZH", stored([(b"GAME", b"g")], end=False) + member0(b"ODD", b"xyz", method=b"-lh9-") + b"\x00")  # bad
    add("CRLF.LZH", stored([(b"A\r\nB", b"")]))  # bad: the list cannot hold the name
    # A member fennik renames that lhasa does not read: behind an end mark,
    # or behind a level-0 member with an extended area of its own.
    game0 = lha(workdir, "c0q", [("GAME", noise(700, 27))])
    add("TRICK.LZH", lha(workdir, "c2q", [("1", noise(100, 28))]) + game0)  # bad
    add("TWICE.LZH", lha(workdir, "c0q", [("A", b"A")]) + game0)  # bad
    add("AREA.LZH", with_area(b"1", noise(100, 29)) + b"\x00" + game0)  # bad
    return shelf


def put_shelf(shelf, folder):
    """Writes the shelf's files into folder (made if need be)."""
    os.makedirs(folder, exist_ok=True)
    for _, file, data in shelf:
        with open(os.path.join(folder, file), "wb") as f:
            f.write(data)


def _env(extra=None):
    e = dict(os.environ, LC_ALL="C", PATH=BIN + os.pathsep + os.environ["PATH"])
    if extra:
        e.update(extra)
    return e


def road(args, cwd, timeout=600, env=None):
    """examples/road.sh run as a user runs it: (exit status, stdout, stderr) as bytes."""
    p = subprocess.run(["bash", os.path.join(SOURCE, "examples", "road.sh")] + list(args), cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=_env(env), timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def lzh2d64(args, cwd, timeout=120, env=None, stdin=subprocess.DEVNULL):
    """The tool run as a user runs it: (exit status, stdout, stderr) as bytes."""
    p = subprocess.run([c64test.tool("lzh2d64")] + list(args), cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=_env(env), timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def lzh2d64_rss(args, cwd, env=None):
    """The tool run as lzh2d64() runs it: (exit status, stdout, stderr, the
    most memory it held, in KB), its own alone."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen([c64test.tool("lzh2d64")] + list(args), cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                             stderr=err, env=_env(env))
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return p.returncode, out.read(), err.read(), usage.ru_maxrss


def names_failed(stderr, tool, arguments):
    """Of `arguments`, those that stderr names with a line `TOOL: ARCHIVE: `
    that is no note."""
    text = b"\n" + stderr
    out = []
    for a in arguments:
        head = b"\n" + tool.encode() + b": " + os.fsencode(a) + b": "
        at, hit = 0, False
        while True:
            at = text.find(head, at)
            if at < 0:
                break
            if not text.startswith(b"note: ", at + len(head)):
                hit = True
            at += 1
        if hit:
            out.append(a)
    return out


def stem(argument):
    """The archive's directory: its name behind a drive and path, up to its first "."."""
    return re.split(r"[/\\:]", argument)[-1].split(".")[0]


def expected_tool_tree(road_tree, keep):
    """What lzh2d64 leaves where road.sh left road_tree: the images, and with
    --keep fennik's copy and list; neither leaves anything of an archive
    that failed."""
    out = {}
    for path, data in road_tree.items():
        parts = path.split(os.sep)
        if len(parts) == 2 and not parts[1].upper().endswith(".D64") and not keep:
            continue  # fennik's copy or list
        out[path] = data
    return out


class AgainstRoad(TempDirCase):
    """road.sh and lzh2d64 side by side."""

    def against_road(self, name, shelf, args, arguments, jobs="1"):
        """road.sh (with `-j JOBS`) and lzh2d64 (without and with --keep) on
        copies of the shelf, each in a directory of its own, with the same
        arguments; asserts that they agree and returns road.sh's standard
        output and the archives it failed."""
        rdir = self.path(name, "road")
        put_shelf(shelf, rdir)
        rstatus, rout, rerr = road(["-j", jobs] + args, rdir)
        rfailed = names_failed(rerr, "road", arguments)
        self.assertEqual(rstatus, 1 if rfailed else 0, rerr)
        road_tree = tree(rdir)
        for keep in ([], ["--keep"]):
            with self.subTest(run=name, keep=keep):
                tdir = self.path(name, "tool" + "".join(keep))
                put_shelf(shelf, tdir)
                status, out, err = lzh2d64(keep + args, tdir)
                self.assertEqual(status, rstatus, err)
                self.assertEqual(names_failed(err, "lzh2d64", arguments), rfailed, err)
                self.assertEqual(tree(tdir), expected_tool_tree(road_tree, keep))
                # Not even the directory of a failed archive is left, by either.
                for folder in (rdir, tdir):
                    self.assertEqual([a for a in rfailed if os.path.lexists(os.path.join(folder, stem(a)))], [])
                if jobs == "1":
                    self.assertEqual(out, rout, err)
                else:  # road.sh's lines come in the order its archives end
                    self.assertEqual(sorted(out.split(b"\n")), sorted(rout.split(b"\n")), err)
        return rout, rfailed
