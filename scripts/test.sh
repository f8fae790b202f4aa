#!/usr/bin/env bash
# Installs what the tests need, builds a release and a sanitizer build, runs
# every test in both, and fuzzes for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DC64_TESTS=ON
cmake --build build/release -j "$jobs"
# Among the Release build's tests: install_and_package (scripts/check-install.sh),
# the prefix install and the Debian package with mandoc and lintian.
ctest --test-dir build/release --output-on-failure -j "$jobs"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DC64_SANITIZE=ON -DC64_TESTS=ON
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"
# Every fuzzer briefly (clang, ASan, UBSan): the seeds and the kept crash
# inputs run first, so a regression among them shows.
fuzz/run.sh 45
