#!/usr/bin/env python3
"""The line coverage of a C64_COVERAGE build after its tests, one line per
source folder: lines run / lines with code, and the percent. Reads the
counters through gcov (--json-format) from every object of the build, the
tools run as subprocesses by the test scripts included; a line counts as run
when any object ran it. A folder without data is named so; that is no error.

usage: scripts/coverage.py [BUILD_DIR]   (build/coverage by default)"""
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
# Folders of the project that hold no code of the tools.
NOT_SOURCES = {"tests", "fuzz"}


def source_folders():
    """The top-level folders that the build compiles into the tools: those
    with a CMakeLists.txt and C++ sources (po/ has the one, not the other)."""
    return sorted(d for d in os.listdir(ROOT) if d not in NOT_SOURCES
                  and os.path.isfile(os.path.join(ROOT, d, "CMakeLists.txt"))
                  and any(f.endswith(".cc") for f in os.listdir(os.path.join(ROOT, d))))


def gcov_report(gcov, gcno):
    """gcov's JSON for one object; an object that never ran has counts of 0."""
    p = subprocess.run([gcov, "--stdout", "--json-format", gcno], cwd=os.path.dirname(gcno),
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return json.loads(p.stdout) if p.returncode == 0 and p.stdout.strip() else None


def line_counts(build, gcov):
    """(objects read, {source path below ROOT: {line: run at all}}) over every
    object of the build; an object whose own source is gone is stale."""
    objects = [os.path.join(d, f) for d, _, files in os.walk(build) for f in files if f.endswith(".gcno")]
    lines, read = {}, 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        for gcno, report in zip(objects, pool.map(lambda o: gcov_report(gcov, o), objects)):
            if report is None:
                continue
            cwd = report.get("current_working_directory", "")
            files = [(os.path.realpath(os.path.join(cwd, f["file"])), f["lines"]) for f in report["files"]]
            own = os.path.basename(gcno)[:-len(".gcno")]
            if any(os.path.basename(p) == own and not os.path.isfile(p) for p, _ in files):
                continue
            read += 1
            for path, found in files:
                if not path.startswith(ROOT + os.sep):
                    continue
                seen = lines.setdefault(os.path.relpath(path, ROOT), {})
                for line in found:
                    n = line["line_number"]
                    seen[n] = seen.get(n, False) or line["count"] > 0
    return read, lines


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "coverage"))
    gcov = os.environ.get("GCOV", "gcov")
    if shutil.which(gcov) is None:
        print("coverage: %s not found, no report" % gcov)
        return 0
    objects, lines = line_counts(build, gcov)
    print("line coverage of %s (%d objects): lines run / lines with code" % (build, objects))
    total_run = total = 0
    for folder in source_folders():
        files = [f for f in lines if f.startswith(folder + os.sep)]
        n = sum(len(lines[f]) for f in files)
        run = sum(sum(lines[f].values()) for f in files)
        if n == 0:
            print("  %-11s no coverage data" % folder)
            continue
        total_run, total = total_run + run, total + n
        print("  %-11s %6d / %6d  %5.1f %%" % (folder, run, n, 100.0 * run / n))
    if total:
        print("  %-11s %6d / %6d  %5.1f %%" % ("all", total_run, total, 100.0 * total_run / total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
