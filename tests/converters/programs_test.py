"""marlok and turven as programs: answers from standard input, exit
statuses, a write that stops half-way, and a D64 round trip through an
outside tool."""
import os
import resource
import subprocess

import c64test
from c64test import TempDirCase, need, run, tool

MARLOK_BANNER = (b"MARLOK.EXE :\r\nwandelt ROM-images von Bin\x84rdatei in CBM-Format\r\n"
                 b"(f\x81gt Adress-Header hinzu)\r\n\r\n")
TURVEN_BANNER = (b"TURVEN.EXE :\r\nwandelt ROM-images im CBM-Format in Bin\x84rdatei\r\n"
                 b"(entfernt Adress-Header)\r\n\r\n")
ABORTED = b"abgebrochen !\r\n\r\n"


def pattern(n):
    return bytes((i * 7 + (i >> 8)) & 255 for i in range(n))


class Programs(TempDirCase):
    def test_answer_from_standard_input_and_back(self):
        data = pattern(8192)
        self.write("ROM.BIN", data)
        status, out = run([tool("marlok"), "ROM.BIN", "ROM.PRG", "A000"], self.dir, stdin=b"xj")
        self.assertEqual(status, 0)
        self.assertEqual(out, MARLOK_BANNER + b"Quellfile: ROM.BIN\r\nZielfile:  ROM.PRG\r\nStart: $a000\r\n"
                         b"ok ? (j/n) \r\nEnde:  $bfff\r\n\r\n")
        self.assertEqual(self.read("ROM.PRG"), b"\x00\xa0" + data)
        status, out = run([tool("turven"), "ROM.PRG", "BACK.BIN"], self.dir, stdin=b"j")
        self.assertEqual(status, 0)
        self.assertEqual(out, TURVEN_BANNER + b"Quellfile: ROM.PRG\r\nZielfile:  BACK.BIN\r\nok ? (j/n) \r\n"
                         b"Start: $0a000\r\nEnde:  $0bfff\r\n\r\n")
        self.assertEqual(self.read("BACK.BIN"), data)

    def test_long_paths_and_addresses_are_taken_whole(self):
        self.write("rom.bin", b"ROM")
        self.write("notes.txt", b"keep")
        # Cut at 80 characters, this target would be notes.txt.
        target = "./" * 35 + "/notes.txt.prg"
        status, _ = run([tool("marlok"), "rom.bin", target, "A000"], self.dir, stdin=b"j")
        self.assertEqual(status, 0)
        self.assertEqual(self.read("notes.txt.prg"), b"\x00\xa0ROM")
        status, _ = run([tool("turven"), target, "./" * 40 + "back.bin"], self.dir, stdin=b"j")
        self.assertEqual(status, 0)
        self.assertEqual(self.read("back.bin"), b"ROM")
        self.assertEqual(self.read("notes.txt"), b"keep")
        # 300 zeros and then FFFFF: no address of two bytes.
        status, out = run([tool("marlok"), "rom.bin", "rom.prg", "0" * 300 + "FFFFF"], self.dir, stdin=b"j")
        self.assertEqual(status, 1)
        self.assertIn(b"Start: $fffff\r\nLadeadresse mu\xe1 zwischen $0000 und $ffff liegen !\r\n", out)
        self.assertFalse(os.path.exists(self.path("rom.prg")))

    def test_input_without_an_answer_aborts(self):
        self.write("rom.bin", b"abc")
        for stdin in (b"", b"yes\n"):
            status, out = run([tool("marlok"), "rom.bin", "rom.prg", "1000"], self.dir, stdin=stdin, timeout=20)
            self.assertEqual(status, 1)
            self.assertTrue(out.endswith(b"ok ? (j/n) \r\n" + ABORTED), out)
            self.assertFalse(os.path.exists(self.path("rom.prg")))

    def test_write_that_stops_half_way_keeps_the_bytes_that_reached_the_file(self):
        # A file size limit makes the disk "full" after exactly `limit` bytes.
        limit = 300000
        data = pattern(1000000)
        self.write("rom.bin", data)
        self.write("rom.prg", b"\x00\x10" + data)

        # Only the limit: its signal stays at the default action (subprocess
        # gives it back to the child), as a shell's ulimit -f leaves it.
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        for args, expected, tail in (
                ([tool("marlok"), "rom.bin", "part.prg", "1000"], b"\x00\x10" + data, b"ok ? (j/n) \r\n"),
                ([tool("turven"), "rom.prg", "part.bin"], data, b"Start: $01000\r\n")):
            p = subprocess.run(args, cwd=self.dir, input=b"j", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=limited, env=dict(os.environ, LC_ALL="C"), timeout=60)
            self.assertEqual(p.returncode, 1, p.stdout)
            self.assertTrue(p.stdout.endswith(tail + ABORTED), p.stdout)
            part = self.read(os.path.basename(args[2]))
            self.assertEqual(part, expected[:limit])
        self.assertEqual(self.read("rom.bin"), data)

    def test_console_that_cannot_be_written_stops_with_a_runtime_error(self):
        self.write("rom.bin", b"abc")
        with open(os.devnull, "rb") as stdin, open("/dev/full", "wb") as full:
            p = subprocess.run([tool("marlok"), "rom.bin", "rom.prg", "1000"], cwd=self.dir, stdin=stdin,
                               stdout=full, stderr=subprocess.PIPE, timeout=20)
        self.assertEqual(p.returncode, 101)

    def test_image_survives_a_d64_round_trip_and_loads_at_its_address(self):
        need("cbmconvert")
        data = pattern(5000)
        self.write("rom.bin", data)
        self.assertEqual(run([tool("marlok"), "rom.bin", "rom.prg", "$c000"], self.dir, stdin=b"j")[0], 0)
        subprocess.run(["cbmconvert", "-v0", "-n", "-D4", "t.d64", "rom.prg"], cwd=self.dir, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d64 = self.read("t.d64")
        self.assertEqual(len(d64), 683 * 256)

        def block(track, sector):
            per_track = [21] * 17 + [19] * 7 + [18] * 6 + [17] * 5
            return d64[(sum(per_track[:track - 1]) + sector) * 256:][:256]

        entry = block(18, 1)[2:32]  # the first directory entry
        self.assertEqual(entry[0], 0x82)  # a closed PRG
        first = block(entry[1], entry[2])
        self.assertEqual(first[2:4], b"\x00\xc0")  # what a C64 takes as the load address

        os.mkdir(self.path("out"))
        subprocess.run(["cbmconvert", "-v0", "-N", "-d", "../t.d64"], cwd=self.path("out"), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        status, out = run([tool("turven"), "out/rom.prg", "back.bin"], self.dir, stdin=b"j")
        self.assertEqual(status, 0)
        self.assertIn(b"Start: $0c000\r\nEnde:  $0d387\r\n", out)
        self.assertEqual(self.read("back.bin"), data)


class SourceAndTarget(TempDirCase):
    ARGS = {"marlok": ["rom.bin", "out", "a000"], "turven": ["rom.bin", "out"]}

    def test_a_source_that_shrinks_during_the_copy_ends_as_a_failed_read(self):
        # The target is a pipe that holds the copy up: after its first bytes
        # came through, the source is cut short while the program waits.
        for name, args in self.ARGS.items():
            with self.subTest(tool=name):
                self.write("rom.bin", pattern(1 << 20))
                fifo = self.path("out")
                if os.path.lexists(fifo):
                    os.unlink(fifo)
                os.mkfifo(fifo)
                reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
                os.set_blocking(reader, True)
                p = subprocess.Popen([tool(name)] + args, cwd=self.dir, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=dict(os.environ, LC_ALL="C"))
                p.stdin.write(b"j")
                p.stdin.close()
                got = b""
                while len(got) < 4096:
                    got += os.read(reader, 4096)
                os.truncate(self.path("rom.bin"), 1000)
                while True:
                    chunk = os.read(reader, 1 << 16)
                    if not chunk:
                        break
                    got += chunk
                os.close(reader)
                out = p.stdout.read()
                self.assertEqual(p.wait(timeout=60), 1, out)
                self.assertTrue(out.endswith(b"\r\n" + ABORTED), out)
                self.assertNotIn(b"Ende:", out)

    def test_a_target_the_user_names_is_written_through_its_link(self):
        # As cp writes: the link stays, the file it leads to gets the bytes.
        for name, args in self.ARGS.items():
            with self.subTest(tool=name):
                self.write("rom.bin", b"\x00\xa0ROM")
                self.write("real.bin", b"OLD")
                if os.path.lexists(self.path("out")):
                    os.unlink(self.path("out"))
                os.symlink("real.bin", self.path("out"))
                status, out = run([tool(name)] + args, self.dir, stdin=b"j")
                self.assertEqual(status, 0, out)
                self.assertTrue(os.path.islink(self.path("out")))
                self.assertEqual(self.read("real.bin"), b"\x00\xa0\x00\xa0ROM" if name == "marlok" else b"ROM")


if __name__ == "__main__":
    c64test.main()
