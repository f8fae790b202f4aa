"""README's recipe for a shelf over several machines, run as README states
it: two sshd of Debian's openssh-server on free ports of localhost stand for
the machines alpha and beta, each with a home of its own, a host key made
for the test, and the test's client key as the one it lets in; GNU parallel
spreads a shelf of archives over them with lzh2d64, and the directories,
images and failures that come back must be those of lzh2d64 on the same
shelf on one machine. Where sshd cannot start, the test is skipped."""
import os
import hashlib
import re
import pwd
import random
import shutil
import socket
import subprocess
import time
import unittest

import c64test
from c64test import BIN, SOURCE, TempDirCase, need, tree
from lhatools import crc16

SSHD = "/usr/sbin/sshd"
MACHINES = ("alpha", "beta")
# The largest file an empty disk takes: 664 blocks of 254 bytes.
DISK_BYTES = 664 * 254


def archive(members):
    """A level-0 archive of stored members [(name, data)], its CRCs right, so
    that lhasa unpacks it."""
    out = b""
    for name, data in members:
        size = len(data).to_bytes(4, "little")
        body = (b"-lh0-" + size + size + b"\x00\x60\x21\x28" + b"\x20\x00" + bytes([len(name)]) + name
                + crc16(data).to_bytes(2, "little"))
        out += bytes([len(body), sum(body) & 0xFF]) + body + data
    return out + b"\x00"


def noise(n, seed):
    return random.Random(seed).randbytes(n)


# Enough archives for both machines' turns; two that are refused.
SHELF = {
    "GAMES.LZH": [(b"GAME", b"\x01\x08" + noise(900, 1)), (b"HIGHSCORE,S", b"ANNA 9000\r")],
    # Lower-case names: kestro's question, answered with Esc.
    "DEMOS.LZH": [(b"mega demo", noise(3000, 2)), (b"Intro", noise(400, 3))],
    # Two members of 120,000 bytes take more than one image.
    "BIG.LZH": [(b"PART 1", noise(120000, 4)), (b"PART 2", noise(120000, 5))],
    "TOOLS.LZH": [(b"COPY", noise(1, 6)), (b"EMPTY,S", b"")],
    "MUSIC.LZH": [(b"TUNE %d" % k, noise(500 * k, 6 + k)) for k in range(1, 6)],
    "ART.LZH": [(b"PICTURE", noise(10003, 12))],
    "TEXTS.LZH": [(b"README,S", b"HELLO\r" * 50)],
    # A member larger than a disk, refused before anything is unpacked.
    "HUGE.LZH": [(b"WHOLE DISK", noise(DISK_BYTES + 1, 13))],
}
NOT_AN_ARCHIVE = "NOTES.LZH"


def digests(root):
    """Every file under root by relative path, with its size and digest, so
    that a difference shows in a few lines."""
    return {p: (len(data), hashlib.sha256(data).hexdigest()[:16]) for p, data in tree(root).items()}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def readme_recipe():
    """The lines of README's block that holds the parallel command."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        blocks = f.read().split("```")
    found = [b for b in blocks[1::2] if "parallel -S" in b]
    if len(found) != 1:
        raise AssertionError("README.md should show one block with parallel -S, not %d" % len(found))
    return found[0].partition("\n")[2]


def failures(stderr):
    """lzh2d64's account of the archives that failed, from its standard
    error: {archive: the line that tells why}; the summaries (one per run)
    aside, and rsync's lines about the directory a failed archive left none of."""
    told = {}
    for line in stderr.decode("utf-8").splitlines():
        if line.startswith("rsync"):
            continue
        if re.match(r"lzh2d64: \d+ archives?, \d+ images?, \d+ failed, [\d.]+ s$", line):
            continue
        if not line.startswith("lzh2d64: "):
            raise AssertionError("a line outside lzh2d64's account of a failure: %r" % line)
        archive = line[len("lzh2d64: "):].partition(": ")[0]
        told[archive] = line
    return told


class Machine:
    """An sshd on a free port of localhost with a home of its own: a login
    starts there, with the built tools on PATH (behind an lzh2d64 that notes
    each archive it is given in the machine's log) and the C locale."""

    def __init__(self, name, root, client_key):
        self.name, self.root = name, root
        self.home = os.path.join(root, "home")
        self.log = os.path.join(root, "fennik.log")
        tools = os.path.join(root, "bin")
        os.makedirs(self.home)
        os.makedirs(tools)
        with open(os.path.join(tools, "lzh2d64"), "w") as f:
            f.write('#!/bin/sh\nfor a; do :; done\nprintf "%%s\\n" "$a" >> %s\nexec %s "$@"\n'
                    % (self.log, os.path.join(BIN, "lzh2d64")))
        os.chmod(os.path.join(tools, "lzh2d64"), 0o755)
        key = os.path.join(root, "host_key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", key], check=True, timeout=60)
        with open(key + ".pub") as f:
            self.host_key = f.read().split()[:2]
        shutil.copy(client_key + ".pub", os.path.join(root, "authorized_keys"))
        self.config = os.path.join(root, "sshd_config")
        self.port = None

    def start(self):
        """Starts sshd; a machine that cannot start skips the test."""
        for _ in range(3):
            self.port = free_port()
            with open(self.config, "w") as f:
                f.write("\n".join([
                    "Port %d" % self.port,
                    "ListenAddress 127.0.0.1",
                    "HostKey " + os.path.join(self.root, "host_key"),
                    "AuthorizedKeysFile " + os.path.join(self.root, "authorized_keys"),
                    "PidFile none",
                    # The test's folders lie below /tmp, which others may write.
                    "StrictModes no",
                    "PasswordAuthentication no",
                    "KbdInteractiveAuthentication no",
                    "UsePAM no",
                    "PermitRootLogin prohibit-password",
                    # A login starts in the machine's home, whoever the user is.
                    "SetEnv HOME=%s PATH=%s:%s:/usr/bin:/bin LC_ALL=C"
                    % (self.home, os.path.join(self.root, "bin"), BIN),
                    'ForceCommand cd && eval "$SSH_ORIGINAL_COMMAND"',
                ]) + "\n")
            sshd_log = os.path.join(self.root, "sshd.log")
            self.sshd = subprocess.Popen([SSHD, "-D", "-f", self.config, "-E", sshd_log],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
            end = time.time() + 10
            while time.time() < end and self.sshd.poll() is None:
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                    return
                except OSError:
                    time.sleep(0.05)
            self.stop()
        why = "exit status %d" % self.sshd.returncode
        if os.path.exists(sshd_log):
            with open(sshd_log) as f:
                why = f.read().strip() or why
        raise unittest.SkipTest("sshd cannot start: " + why)

    def stop(self):
        if self.sshd.poll() is None:
            self.sshd.terminate()
            self.sshd.wait(timeout=30)

    def archives(self):
        """The archives converted on this machine."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().split()


class ParallelOverSsh(TempDirCase):
    def setUp(self):
        need("ssh", "ssh-keygen", "parallel", "rsync", "lhasa")
        if not os.access(SSHD, os.X_OK):
            need("sshd")
        super().setUp()
        # sshd started by root wants its privilege separation directory, which
        # Debian's service makes at its start.
        if os.geteuid() == 0 and not os.path.isdir("/run/sshd"):
            try:
                os.makedirs("/run/sshd", 0o755)
            except OSError as e:
                raise unittest.SkipTest("sshd cannot start: no /run/sshd (%s)" % e)
        client_key = self.path("client_key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "client", "-f", client_key],
                       check=True, timeout=60)
        self.machines = [Machine(name, self.path(name), client_key) for name in MACHINES]
        for m in self.machines:
            m.start()
            self.addCleanup(m.stop)
        # The user's ssh configuration: alpha and beta by name, logged into by
        # the key, their host keys known.
        user = pwd.getpwuid(os.getuid()).pw_name
        config, known = [], []
        for m in self.machines:
            config += ["Host " + m.name, "  HostName 127.0.0.1", "  Port %d" % m.port]
            known.append("[127.0.0.1]:%d %s" % (m.port, " ".join(m.host_key)))
        config += ["Host *", "  User " + user, "  IdentityFile " + client_key, "  IdentitiesOnly yes",
                   "  UserKnownHostsFile " + self.path("known_hosts"), "  StrictHostKeyChecking yes",
                   "  BatchMode yes"]
        self.write("ssh_config", ("\n".join(config) + "\n").encode())
        self.write("known_hosts", ("\n".join(known) + "\n").encode())

        for shelf in ("client/shelf", "one"):
            for name, members in SHELF.items():
                self.write(os.path.join(shelf, name), archive(members))
            self.write(os.path.join(shelf, NOT_AN_ARCHIVE), b"not an archive\n")

    def run_shell(self, script, cwd, env):
        e = dict(os.environ, LC_ALL="C")
        e.update(env)
        return subprocess.run(["bash", "-e", "-c", script], cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, env=e)

    def test_recipe_equals_one_machine(self):
        # On one machine: lzh2d64 on the same shelf, one archive at a time.
        one = self.run_shell("lzh2d64 -j 1 *.LZH", self.path("one"), {"PATH": BIN + os.pathsep + os.environ["PATH"]})
        self.assertEqual(one.returncode, 1, one.stderr)
        self.assertEqual(len(one.stdout.splitlines()), len(SHELF) - 1, one.stdout + one.stderr)

        # README's lines as they stand; ssh reads the configuration above, as
        # a user's ~/.ssh/config.
        spread = self.run_shell(readme_recipe(), self.dir, {"HOME": self.path("client"),
                                                            "PARALLEL_SSH": "ssh -F " + self.path("ssh_config")})

        self.assertEqual(digests(self.path("client", "shelf")), digests(self.path("one")))
        self.assertEqual(sorted(spread.stdout.splitlines()), sorted(one.stdout.splitlines()), spread.stderr)
        told = failures(spread.stderr)
        self.assertEqual(told, failures(one.stderr))
        self.assertEqual(sorted(told), ["HUGE.LZH", NOT_AN_ARCHIVE])
        # parallel's exit status: the number of archives that failed.
        self.assertEqual(spread.returncode, len(told))
        self.assertIn("BIG/BIG_2.D64", digests(self.path("one")))

        # Each archive went to one machine, each machine had its turn, and
        # nothing is left behind there.
        done = [m.archives() for m in self.machines]
        self.assertEqual(sorted(sum(done, [])), sorted(list(SHELF) + [NOT_AN_ARCHIVE]))
        self.assertTrue(all(done), done)
        for m in self.machines:
            self.assertEqual(os.listdir(m.home), [], m.name)


if __name__ == "__main__":
    c64test.main()
