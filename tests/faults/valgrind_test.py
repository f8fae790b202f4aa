"""The end-to-end tests once more with every program under valgrind's
memcheck: the script tests of every test folder run the tools through
wrappers, and the in-process test binaries run under it whole. Every
process must end with zero errors and nothing definitely lost. A few
tests stay out, for the reasons at LEFT_OUT."""
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import c64test
from c64test import BIN, SANITIZED, SKIPPED, SOURCE, gtests, need, tools

# Left out: the sweeps of the fault shim (the sanitizer build runs them), the
# tests that limit the file size (the limit binds valgrind's own log too),
# and the archive corpus (minutes under memcheck; fennik_tests runs the same
# code in-process here).
LEFT_OUT = {os.path.join("faults", "sweep_test.py"), os.path.join("faults", "valgrind_test.py"),
            os.path.join("kestro", "kestro_faults_test.py"), os.path.join("fennik", "corpus_test.py")}
MEMCHECK = ["valgrind", "--tool=memcheck", "--leak-check=full", "--errors-for-leak-kinds=definite",
            "--error-exitcode=86", "--track-origins=yes"]


@unittest.skipIf(SANITIZED, "valgrind does not run sanitizer builds")
class Valgrind(unittest.TestCase):
    def test_end_to_end_tests_under_memcheck(self):
        need("valgrind")
        logs = tempfile.mkdtemp(prefix="c64vg.")
        self.addCleanup(shutil.rmtree, logs, True)
        wrappers = os.path.join(logs, "bin")
        os.mkdir(wrappers)
        for t in tools():
            w = os.path.join(wrappers, t)
            with open(w, "w") as f:
                f.write('#!/bin/sh\nexec %s --log-file=%s/%s.%%p.log %s "$@"\n'
                        % (" ".join(MEMCHECK), logs, t, os.path.join(os.path.abspath(BIN), t)))
            os.chmod(w, 0o755)
        scripts = sorted(p for p in glob.glob(os.path.join(SOURCE, "tests", "*", "*_test.py"))
                         if os.path.relpath(p, os.path.join(SOURCE, "tests")) not in LEFT_OUT)
        env = dict(os.environ, C64_BIN=wrappers, C64_VALGRIND="1")
        jobs = [([sys.executable, s], os.path.relpath(s, SOURCE)) for s in scripts]
        jobs += [(MEMCHECK + ["--log-file=%s/%s.%%p.log" % (logs, g), os.path.join(BIN, g)], g)
                 for g in gtests()]

        def run(job):
            args, name = job
            start = time.time()
            # Within ctest's bound of the whole test, so that a hang still
            # shows which script it was.
            p = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=2000)
            print("%6.1f s  %s" % (time.time() - start, name), flush=True)
            return name, p.returncode, p.stdout.decode("utf-8", "replace")

        # As many at once as this process may run on CPUs, not as the
        # machine has: under taskset or a CPU quota more only queue up.
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
            results = list(pool.map(run, jobs))
        for name, status, out in results:
            with self.subTest(test=name):
                self.assertIn(status, (0, SKIPPED), out[-3000:])

        processes, bad = 0, []
        for log in glob.glob(os.path.join(logs, "*.log")):
            with open(log, errors="replace") as f:
                text = f.read()
            summary = re.search(r"ERROR SUMMARY: (\d+) errors", text)
            if summary is None:
                continue  # a process that exec'd away or was killed before its summary
            processes += 1
            if summary.group(1) != "0":  # definite leaks count among the errors
                bad.append((log, text[-2000:]))
        print("valgrind: %d processes, %d with errors" % (processes, len(bad)))
        self.assertGreater(processes, 0)
        self.assertEqual(bad, [])


if __name__ == "__main__":
    c64test.main()
