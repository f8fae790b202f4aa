#!/usr/bin/env python3
"""The folders' one direction of dependence, from the sources and from
CMake's own target graph:

  - d64/ includes nothing of ours outside itself, and its library links
    nothing of ours;
  - common/'s files part includes nothing of its console part; common/ and
    namelist/ include no tool;
  - a tool folder includes of another tool only that tool's core: kestro's
    kestro/core.h, fennik's fennik/rename.h;
  - the target graph has no cycle.

Usage: check-layers.py SOURCE_DIR"""
import os
import re
import subprocess
import sys
import tempfile

TOOLS = ["kestro", "fennik", "d64dir", "lzh2d64", "converters"]
CORES = {"kestro": {"kestro/core.h"}, "fennik": {"fennik/rename.h"}}
FILES_PART = {"deriveddir", "dosnames", "dospath", "files", "foldednames", "makedirs", "runerror", "text",
              "exitstatus"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes(source, folder):
    for name in sorted(os.listdir(os.path.join(source, folder))):
        if name.endswith((".h", ".cc")):
            with open(os.path.join(source, folder, name), encoding="utf-8") as f:
                for inc in INCLUDE.findall(f.read()):
                    yield "%s/%s" % (folder, name), inc


def source_faults(source):
    faults = []
    for where, inc in includes(source, "d64"):
        if not inc.startswith("d64/"):
            faults.append("%s includes %s: d64/ stands alone" % (where, inc))
    for folder in ("common", "namelist"):
        for where, inc in includes(source, folder):
            top = inc.split("/")[0]
            if top in TOOLS or top == "d64":
                faults.append("%s includes %s: %s/ knows no tool" % (where, inc, folder))
            base = os.path.splitext(os.path.basename(where))[0]
            if folder == "common" and base in FILES_PART and top == "common" and \
                    os.path.splitext(os.path.basename(inc))[0] not in FILES_PART:
                faults.append("%s includes %s: the files part knows nothing of the console" % (where, inc))
    for tool in TOOLS:
        for where, inc in includes(source, tool):
            top = inc.split("/")[0]
            if top in TOOLS and top != tool and inc not in CORES.get(top, set()):
                faults.append("%s includes %s: of another tool only its core" % (where, inc))
    return faults


def graph_faults(source):
    with tempfile.TemporaryDirectory() as build:
        subprocess.run(["cmake", "-S", source, "-B", build, "-DC64_TESTS=OFF", "--graphviz=" + build + "/g.dot"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(build, "g.dot"), encoding="utf-8") as f:
            dot = f.read()
    names = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', dot))
    edges = {}
    for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', dot):
        edges.setdefault(names[a], set()).add(names[b])
    ours = {n for n in names.values() if n.startswith("c64_")}
    faults = ["c64_d64 links %s: d64/ links nothing of ours" % b for b in sorted(edges.get("c64_d64", set()) & ours)]
    faults += ["c64_files links %s" % b for b in sorted(edges.get("c64_files", set()) & ours)]
    # A cycle: a depth-first walk that meets a target still on its path.
    state = {}

    def walk(n, path):
        state[n] = 1
        for m in sorted(edges.get(n, ())):
            if state.get(m) == 1:
                faults.append("a cycle: " + " -> ".join(path + [n, m]))
            elif m not in state:
                walk(m, path + [n])
        state[n] = 2

    for n in sorted(edges):
        if n not in state:
            walk(n, [])
    if "c64_d64" not in names.values():
        faults.append("no target c64_d64 in the graph")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = source_faults(sys.argv[1]) + graph_faults(sys.argv[1])
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
