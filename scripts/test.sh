#!/usr/bin/env bash
# Installs what the tests need, builds a release, a sanitizer and a coverage
# build, runs every test in each, reports the line coverage, and fuzzes for a
# short while. C64_LHA_CORPUS, when set, is where the LHA corpus lies.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
corpus=()
if [ -n "${C64_LHA_CORPUS:-}" ]; then
  corpus=(-DC64_LHA_CORPUS="$C64_LHA_CORPUS")
fi
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DC64_TESTS=ON -DC64_WERROR=ON "${corpus[@]}"
cmake --build build/release -j "$jobs"
# Among the Release build's tests: install_and_package (scripts/check-install.sh),
# the prefix install and the Debian package with mandoc and lintian; format
# (scripts/check-format.sh), the sources as .clang-format lays them out.
ctest --test-dir build/release --output-on-failure -j "$jobs"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DC64_SANITIZE=ON -DC64_TESTS=ON -DC64_WERROR=ON "${corpus[@]}"
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"
# The tests once more in a gcc --coverage build, the valgrind pass aside (it
# runs the same tests again), then the lines run in each source folder.
cmake -S . -B build/coverage -DCMAKE_BUILD_TYPE=Debug -DC64_COVERAGE=ON -DC64_TESTS=ON -DC64_WERROR=ON "${corpus[@]}"
cmake --build build/coverage -j "$jobs"
find build/coverage -name '*.gcda' -delete
ctest --test-dir build/coverage --output-on-failure -j "$jobs" -E '^faults_valgrind$'
python3 scripts/coverage.py build/coverage
# Every fuzzer briefly (clang, ASan, UBSan): the seeds and the kept crash
# inputs run first, so a regression among them shows.
fuzz/run.sh 45
