#!/usr/bin/env python3
"""Writes the seed corpus of the fuzzers into fuzz/corpus/<target>/ (the
committed files; run again after changing it). Regression inputs from
crashes live beside the seeds under names starting with "crash-"."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def save(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# kestro: byte 0 picks the answers (2 bits each: y, n, a, Esc), then the list.
YES, NO, ALL, ESC = 0, 1, 2, 3


def keys(*answers):
    b = 0
    for i, a in enumerate(answers):
        b |= a << (2 * i)
    return bytes([b])


LISTS = {
    "empty": b"",
    "blank-lines": b"\r\n  \t\r\n\r\n",
    "one": b'"GAME","1"\r\n',
    "examples": b'"GAME","1"\r\n"intro,s","2"\r\n"Part One,PRG","3"\r\n"DEMOS\\Scroller","C:\\TMP\\4"\r\n',
    "questions": b'"game","5"\r\n"Other","6"\r\n"third","7"\r\n"x","X"\r\n',
    "rollover": b'"A","8"\r\n"B","8"\r\n"C","9"\r\n"D","3"\r\n',
    "full-image": b'"FULL","9"\r\n"NEXT","2"\r\n',
    "types": b'"gone,d","1"\r\n"del,DEL","2"\r\n"s,seq","3"\r\n"u,USR","4"\r\n"r,rel","5"\r\n"e,","6"\r\n',
    "missing": b'"A","1"\r\n"M","Z"\r\n',
    "directory": b'"A","1"\r\n"D","D"\r\n',
    "dots": b'"A","."\r\n"B",".."\r\n"C",""\r\n"E","SUB/.."\r\n',
    "not-a-quote": b'"A","1"\r\nX\r\n',
    "no-comma": b'"A" "1"\r\n',
    "no-second-quote": b'"A",1\r\n',
    "unclosed": b'"A","1',
    "ctrl-z": b'"A","1"\r\n\x1a"garbage',
    "ctrl-z-in-field": b'"A\x1aB","2"\r\n',
    "nul-as-comma": b'"A\x00s","2"\r\n',
    "over-lines": b'"A"\r\n,\r\n"1"\r\n',
    "long-field": b'"' + b"n" * 300 + b'","' + b"\\" * 3 + b"1" * 260 + b'"\r\n',
    "many": b"".join(b'"F%d","%d"\r\n' % (i, 1 + i % 3) for i in range(150)),
    "lone-char": b'"A","1"\r\nq',
    "names-itself": b'"A","L.LST"\r\n"B","l_1.d64"\r\n"C","2"\r\n',
}
for name, body in LISTS.items():
    save("kestro", name, keys(YES, NO, ALL, ESC) + body)
save("kestro", "questions-esc", keys(ESC) + LISTS["questions"])
save("kestro", "questions-all", keys(ALL) + LISTS["questions"])


# fennik: byte 0 bit 0 puts the archive behind a filler that ends near the
# first block's end (bytes 1 and 2 place it), else the archive follows byte 0.
def member(name, data, method=b"-lh0-", level=0, extended=b"", packed=None, sum_error=0):
    packed = len(data) if packed is None else packed
    h = bytes([len(name) + 22 + len(extended), 0]) + method
    h += struct.pack("<IIIBBB", packed, len(data), 0x233B6F21, 0x20, level, len(name))
    h += name + b"\xa7\x5c" + extended
    h = h[:1] + bytes([(sum(h[2:]) + sum_error) & 0xFF]) + h[2:]
    return h + data


def extensions(ext):
    """Extended headers, each its type and data, each ending in the next one's size."""
    sizes = [len(e) + 2 for e in ext[1:]] + [0]
    return b"".join(e + struct.pack("<H", n) for e, n in zip(ext, sizes))


def level1_member(name, data, ext=(), method=b"-lh0-"):
    ext_bytes = extensions(list(ext))
    h = method + struct.pack("<IIIBBB", len(ext_bytes) + len(data), len(data), 0x233B6F21, 0x20, 1, len(name))
    h += name + b"\xa7\x5cU" + struct.pack("<H", len(ext[0]) + 2 if ext else 0)
    return bytes([len(h), sum(h) & 0xFF]) + h + ext_bytes + data


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def level2_member(name, data, method=b"-lh0-", header_crc=True):
    ext = ([b"\x00\x00\x00"] if header_crc else []) + [b"\x01" + name]
    h = method + struct.pack("<IIIBB", len(data), len(data), 0x5F000000, 0x20, 2) + b"\xa7\x5cU"
    h += struct.pack("<H", len(ext[0]) + 2) + extensions(ext)
    h = bytearray(struct.pack("<H", len(h) + 2) + h)
    if header_crc:
        h[27:29] = struct.pack("<H", crc16(h))
    return bytes(h) + data


GAME_HEADER = bytes.fromhex("1AC12D6C68352D2C0100000002000021 6F3B23200004 47414D45A75C".replace(" ", ""))
ARCHIVES = {
    "empty": b"",
    "game-lh5": GAME_HEADER + bytes(300),
    "two": member(b"GAME", b"hello") + member(b"intro", b"x" * 40) + b"\x00",
    "unrecognised": member(b"L1", b"ab", level=1) + member(b"X", b"c", extended=b"\x01\x02")
    + member(b"H6", b"d", method=b"-lh6-") + member(b"ZS", b"e", method=b"-lzs-"),
    "bad-checksum": member(b"SUM", b"data", sum_error=5),
    "empty-name": member(b"", b"q"),
    "long-name": member(b"N" * 233, b"z") + member(b"M" * 105, b"y"),
    "header-in-data": member(b"OUTER", member(b"INNER", b"i")) + member(b"AFTER", b"a"),
    "packed-too-large": member(b"BIG", b"b", packed=0xFFFFFFFF) + member(b"LOST", b"l"),
    "packed-too-small": member(b"SMALL", member(b"HIDDEN", b"h"), packed=0),
    "cut-off": member(b"CUT", b"c")[:20],
    "cut-name": member(b"CUTNAME", b"")[:27],
    "twelve": b"".join(member(b"M%d" % i, bytes([i]) * i) for i in range(12)),
    "other-levels": level1_member(b"L1", member(b"IN1", b"i"), [b"\x01L1"]) + level2_member(b"L2", member(b"IN2", b"j"))
    + level2_member(b"L2N", member(b"IN3", b"k"), header_crc=False) + member(b"LAST", b"z"),
    "names-with-meaning": member(b'A,B', b"1") + member(b'C\\D', b"2") + member(b'E"F', b"3") + member(b"G\x00H", b"4"),
}
for name, body in ARCHIVES.items():
    save("fennik", name, b"\x00" + body)
# Straddling the first block's end: the filler ends 300 - back bytes before it.
for back, body in ((300 - 10, member(b"STRADDLE", b"s" * 50)), (300 - 23, member(b"CRC", b"c" * 9)),
                   (300 - 1, member(b"N" * 200, b"n")), (300, member(b"AT", b"0")), (300 + 5, member(b"NEXT", b"1")),
                   (300 - 30, member(b"DATA", b"d" * 100) + member(b"BEHIND", b"b"))):
    save("fennik", "straddle-%03d" % back, b"\x01" + struct.pack("<H", back) + body)

# HEX2INT: any text.
for i, s in enumerate([b"", b"$", b"xyz", b"$C000", b"c000", b"C000h", b"0x1F", b"123456789",
                       b"FFFFFFFF", b"80000000", b"-1", b"a000\xff", b"0000000000000fff"]):
    save("hex2int", "text-%02d" % i, s)

# d64dir: byte 0 picks the sound image (bits 0-1: 35 tracks, 40 with SPEED DOS,
# 40 with DOLPHIN DOS, 40 without a BAM for 36-40; bit 2 error bytes) and the
# views (8 UTF-8, 16 terminal, 32 lower case, 64 --bam, 128 -q); then patches of
# track, sector, offset, byte (0, 0, kilobytes, bytes: cut the file there).
D64 = {
    "sound-35": b"\x00",
    "sound-40-speeddos-errors-views": b"\x5d",
    "sound-40-dolphindos": b"\x02",
    "sound-40-without-extension-views": b"\x7b",
    "cross-link": b"\x08" + bytes([19, 10, 0, 1, 19, 10, 1, 0]),
    "chain-loop": b"\x08" + bytes([1, 1, 0, 1, 1, 1, 1, 0]),
    "directory-loop": b"\x08" + bytes([18, 1, 0, 18, 18, 1, 1, 1]),
    "side-sector-pointer": b"\x08" + bytes([20, 0, 16, 22]),
    "cut-among-error-bytes": b"\x0c" + bytes([0, 0, 171, 0]),
    "cut-in-track-18": b"\x08" + bytes([0, 0, 90, 0]),
    "extension-count": b"\x49" + bytes([18, 0, 0xC0, 3]),
    # The GEOS signature, a border block at 22/0 with one entry (22/1), and
    # GAME made a VLIR file: 1/0 its index block, records on 1/11 and 1/1.
    "sound-geos-vlir-border": b"\x00" + b"".join(bytes(p) for p in (
        [(18, 0, 0xAD + i, c) for i, c in enumerate(b"GEOS format V1.0")] +
        [(18, 0, 0xAB, 22), (18, 0, 0xAC, 0), (18, 0, 88, 17), (18, 0, 89, 0xFC),
         (22, 0, 1, 255), (22, 0, 2, 0x82), (22, 0, 3, 22), (22, 0, 4, 1), (22, 0, 5, ord("B")), (22, 0, 6, 0xA0),
         (22, 0, 30, 1), (22, 1, 1, 100),
         (1, 0, 0, 0), (1, 0, 1, 255), (1, 0, 2, 1), (1, 0, 3, 11), (1, 0, 4, 1), (1, 0, 5, 1), (1, 11, 0, 0),
         (1, 11, 1, 50), (18, 1, 23, 1), (18, 1, 24, 6)])),
}
for name, body in D64.items():
    save("d64dir", name, body)
