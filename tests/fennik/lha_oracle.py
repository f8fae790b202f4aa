"""What fennik must make of an archive, read from its headers here on their
own: the copy's bytes, the list's names and the member lines, so that a test
can hold fennik's run against them.

Headers are looked for at every position except inside a member already
found. Renamed: level 0 without an extended area; levels 1 and 2 whose
headers validate (checksum, extended headers, header CRC), not in a
directory and not from a Macintosh; all of the methods -lh0- to -lh7-,
-lzs-, -lz4-, -lz5-. Every other member whose header validates is copied
whole."""
from lhatools import crc16

RENAMED = {b"-lh%d-" % d for d in range(8)} | {b"-lzs-", b"-lz4-", b"-lz5-"}
SHOWN = 80  # bytes of a name in a console or list line


def le16(a, p):
    return a[p] | a[p + 1] << 8


def le32(a, p):
    return int.from_bytes(a[p:p + 4], "little")


def chain(h, at, size, limit):
    """The extended headers from `at` (the first `size` bytes long) up to
    `limit`: a list of (type, content), and where they end; None when one is
    too short or runs past limit."""
    ext = []
    while size:
        if size < 3 or at + size > limit:
            return None
        ext.append((h[at], h[at + 1:at + size - 2]))
        at += size
        size = le16(h, at - 2)
    return ext, at


def crc_ok(h, ext, base):
    """True when the (last) common extended header, if any, holds the CRC of h."""
    at, crc_at = base, None
    for kind, content in ext:
        if kind == 0 and len(content) >= 2:
            crc_at = at + 1
        at += len(content) + 3
    if crc_at is None:
        return True
    zeroed = h[:crc_at] + b"\0\0" + h[crc_at + 2:]
    return crc16(zeroed) == le16(h, crc_at)


def put16(v):
    return bytes([v & 0xFF, v >> 8])


def rebuilt(level, base, ext, number, data):
    """A level-1 or level-2 header with every name replaced by `number`: its
    sizes, checksum and header CRC made right."""
    out = bytearray(base)
    crc_at = None
    sizes = []
    body = bytearray()
    for kind, content in ext:
        if kind == 1:
            content = number
        if kind == 0 and len(content) >= 2:
            crc_at = len(out) + len(body) + 1
        sizes.append(len(content) + 3)
        body += bytes([kind]) + content + b"\0\0"
    # Each size stands at the end of the one before it.
    for i, s in enumerate(sizes):
        if i == 0:
            out[-2:] = put16(s)
        else:
            end = sum(sizes[:i])
            body[end - 2:end] = put16(s)
    out += body
    if level == 1:
        out[0] = len(base) - 2
        out[7:11] = (data + len(body)).to_bytes(4, "little")
        out[1] = sum(out[2:len(base)]) & 0xFF
    else:
        if len(out) & 0xFF == 0:
            out.append(0)
        out[0:2] = put16(len(out))
    if crc_at is not None:
        out[crc_at:crc_at + 2] = b"\0\0"
        out[crc_at:crc_at + 2] = put16(crc16(out))
    return bytes(out)


def shown(b):
    """A name or directory in a line that says why it stays: 0xFF, the
    separator of a directory extended header, as "\\"."""
    return b[:SHOWN].replace(b"\xff", b"\\")


def member(a, p, count):
    """The member whose header starts at p, if one does: (kind, whole
    length, header bytes to leave out, the new header or None, the line or
    None, the stored name). Kinds: "renamed", "kept"."""
    if len(a) - p < 22 or a[p + 2] != 0x2D or a[p + 6] != 0x2D:
        return None
    level, n, method = a[p + 20], a[p + 21], bytes(a[p + 2:p + 7])
    packed = le32(a, p + 7)
    number = str(count + 1).encode()
    if level in (0, 1):
        size = a[p]
        if level == 0 and size == n + 22 and method in RENAMED and p + 24 + n <= len(a):
            name = bytes(a[p + 22:p + 22 + n])
            new = bytearray(a[p:p + 22]) + number
            new[0], new[21] = len(number) + 22, len(number)
            new[1] = (sum(new[2:]) + sum(a[p + 22 + n:p + 24 + n])) & 0xFF  # the data CRC counts too
            return "renamed", 24 + n + packed, 22 + n, bytes(new), b'"' + name[:SHOWN] + b'"', name
        if size < n + (22 if level == 0 else 25) or p + 2 + size > len(a) or sum(a[p + 2:p + 2 + size]) & 0xFF != a[p + 1]:
            return None
        whole = 2 + size + packed
        if level == 0 or method not in RENAMED or a[p + 3] != ord("l"):
            return "kept", whole, 0, None, None, None
        limit = min(len(a) - p, 0xFFFF, whole)
        h = bytes(a[p:p + limit])
        found = chain(h, 2 + size, le16(h, size), limit)
        if found is None or not crc_ok(h[:found[1]], found[0], 2 + size):
            return "kept", whole, 0, None, None, None
        ext, end = found
        names = [c for k, c in ext if k == 1]
        name = names[-1] if names else bytes(h[22:22 + n])
        os_id = h[24 + n]
        base = h[:21] + bytes([len(number)]) + number + h[22 + n:2 + size]
        new_total = end - n - sum(map(len, names)) + len(number) * (len(names) + 1)
        fits = size - n + len(number) <= 255 and new_total <= 0xFFFF
        data = packed - (end - 2 - size)
    elif level == 2:
        size = le16(a, p)
        if size < 26 or p + size > len(a):
            return None
        h = bytes(a[p:p + size])
        found = chain(h, 26, le16(h, 24), size)
        if found is None or found[1] not in (size, size - 1) or not crc_ok(h, found[0], 26):
            return None
        whole = size + packed
        ext, end = found
        names = [c for k, c in ext if k == 1]
        if method not in RENAMED or a[p + 3] != ord("l") or not names:
            return "kept", whole, 0, None, None, None
        name, os_id, base = names[-1], h[23], h[:26]
        new_total = end - sum(map(len, names)) + len(number) * len(names)
        fits = new_total + (new_total & 0xFF == 0) <= 0xFFFF
        data = packed
    else:
        return None
    dirs = [c for k, c in ext if k == 2]
    if os_id == ord("m"):
        return "kept", whole, 0, None, b'"' + shown(name) + b'" kommt von einem Macintosh' + STAYS, None
    if dirs and dirs[-1]:
        d = shown(dirs[-1])
        if not d.endswith((b"\\", b"/")):
            d += b"\\"
        return "kept", whole, 0, None, b'"' + d + shown(name) + b'" liegt in einem Verzeichnis' + STAYS, None
    if not fits:
        return "kept", whole, 0, None, None, None
    return "renamed", whole, end if level == 1 else size, rebuilt(level, base, ext, number, data), \
        b'"' + name[:SHOWN] + b'"', name


STAYS = b" und bleibt unver\x84ndert !"


def expect(a):
    """(the copy's bytes, the list's names, the member lines, and the kind
    and level of each member found, in order) that fennik must give for
    archive a."""
    out, names, lines, kinds = bytearray(), [], [], []
    p = 0
    while p < len(a):
        m = member(a, p, len(names))
        if m is None:
            out.append(a[p])
            p += 1
            continue
        kind, whole, drop, new, line, name = m
        kinds.append((kind, a[p + 20]))
        if line is not None:
            lines.append(line)
        if kind == "renamed":
            names.append(name)
            out += new
            out += a[p + drop:p + whole]
        else:
            out += a[p:p + whole]
        p += whole
    return bytes(out), names, lines, kinds
