"""Shared by the fault tests (tests/faults, and the fault cases of other
folders): the preloaded fault shim of tests/faults, small collections for
kestro and level-0 archives for fennik."""
import os
import random
import struct

from c64test import SANITIZED, tree  # noqa: F401
from lhatools import crc16  # noqa: F401  (the fault tests take it from here)

SHIM = os.environ.get("C64_FAULT_SHIM", "")
ENOSPC, EIO, EXDEV, EINVAL, ENOSYS = 28, 5, 18, 22, 38


def fault_env(file, op="write", nth=None, nbytes=None, short=False, errno=None, log=None, fallocate=None,
              copy=None, threads=None, hold=None):
    """The environment that makes the shim hit files whose path ends in `file`
    (threads: the nth pthread_create and later ones fail; hold: a path whose
    creation lets the reads of those files go on)."""
    e = {"LD_PRELOAD": SHIM, "C64_FAULT_FILE": file, "C64_FAULT_OP": op}
    if SANITIZED:
        # The sanitizer runtime wants to be loaded first; the shim only wraps
        # read, write and close and passes them on to it.
        opts = os.environ.get("ASAN_OPTIONS", "")
        e["ASAN_OPTIONS"] = (opts + ":" if opts else "") + "verify_asan_link_order=0"
    for key, value in (("NTH", nth), ("BYTES", nbytes), ("ERRNO", errno), ("LOG", log),
                       ("FALLOCATE", fallocate), ("COPY", copy), ("THREADS", threads), ("HOLD", hold)):
        if value is not None:
            e["C64_FAULT_" + key] = str(value)
    if short:
        e["C64_FAULT_SHORT"] = "1"
    return e


def pattern(n, seed):
    """Deterministic bytes, different for every seed."""
    return random.Random(seed).randbytes(n)


def member(name, data):
    """A stored (-lh0-) level-0 member that outside archivers unpack."""
    h = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), 0x233B6F21, 0x20, 0, len(name))
    h += name + struct.pack("<H", crc16(data))
    return bytes([len(h), sum(h) & 0xFF]) + h + data
