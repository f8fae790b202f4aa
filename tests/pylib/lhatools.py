"""What the outside LHA tools make of an archive, and a fennik run on one."""
import os
import subprocess

import c64test

# In "lhasa l" the name starts behind the fixed columns of sizes and stamp.
NAME_COLUMN = len("---------- ----------- ------- ------ ------------ ")


def lhasa_names(archive):
    """The member names that lhasa lists, in archive order."""
    out = subprocess.run(["lhasa", "l", archive], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=60).stdout.decode("latin-1").split("\n")
    rules = [i for i, line in enumerate(out) if line.startswith("----------")]
    if len(rules) < 2:
        return []
    return [line[NAME_COLUMN:] for line in out[rules[0] + 1:rules[1]]]


def lhasa_test_ok(archive):
    """True when lhasa finds every member's CRC correct."""
    return subprocess.run(["lhasa", "tq", archive], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=60).returncode == 0


def lhasa_contents(archive):
    """The unpacked bytes of every member, one after the other."""
    return subprocess.run(["lhasa", "pq", archive], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=60).stdout


def lha_test_ok(archive):
    """True when lha itself reads every member that lhasa lists: it checks
    the header CRC, and passes over a member whose CRC is wrong without a
    word (an empty member is tested without a mark)."""
    p = subprocess.run(["lha", "tq", archive], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    tested = [line for line in p.stdout.split(b"\n") if b"\t- Tested   :" in line]
    return p.returncode == 0 and len(tested) == len(lhasa_names(archive))


def bsdtar(archive):
    """(exit status, member names, unpacked bytes) as libarchive reads them;
    it refuses a header whose checksum is wrong."""
    names = subprocess.run(["bsdtar", "tf", archive], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=60)
    data = subprocess.run(["bsdtar", "xOf", archive], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=60)
    return names.returncode, names.stdout.split(b"\n")[:-1], data.stdout


def fennik(archive, cwd, timeout=120):
    """Runs fennik on `archive` in `cwd`: (exit status, stdout, stderr)."""
    env = dict(os.environ, LC_ALL="C")
    p = subprocess.run([c64test.tool("fennik"), archive], cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=timeout, env=env)
    return p.returncode, p.stdout, p.stderr


def list_names(path):
    """The member names of a name list that fennik wrote, in order."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    assert lines[-1] == b"", "the list must end with CR LF"
    names = []
    for k, line in enumerate(lines[:-1], 1):
        tail = b'","%d"' % k
        assert line.startswith(b'"') and line.endswith(tail), line
        names.append(line[1:-len(tail)])
    return names


def level0_member(name, data):
    """A stored level-0 member, built from the header layout; its data CRC is
    left at 0, which only the outside tools would notice."""
    fixed = b"-lh0-" + len(data).to_bytes(4, "little") * 2 + b"\x21\x6f\x3b\x23\x20\x00"
    body = fixed + bytes([len(name)]) + name + b"\x00\x00"
    return bytes([len(body), sum(body) & 0xFF]) + body + data


def _crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
        table.append(c)
    return table


_CRC_TABLE = _crc_table()


def crc16(data):
    """The CRC-16 of LHA members (polynomial 0xA001, reflected, from 0)."""
    crc = 0
    for b in data:
        crc = (crc >> 8) ^ _CRC_TABLE[(crc ^ b) & 0xFF]
    return crc


def noise(n, seed):
    """Bytes that do not compress, so that lha stores them."""
    out, x = bytearray(), seed * 2654435761 + 1
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(x >> 16 & 0xFF)
    return bytes(out)
