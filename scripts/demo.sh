#!/usr/bin/env bash
# Builds the tools (one for each man/NAME.1) and writes the demo collection
# (examples/demo) into D64 images, build/demo/DEMO/DEMO_1.D64, listed by d64dir.
set -euo pipefail
cd "$(dirname "$0")/.."
tools=()
for page in man/*.1; do
  tools+=("$(basename "$page" .1)")
done
cmake -S . -B build/tools -DCMAKE_BUILD_TYPE=Release -DC64_TESTS=OFF >/dev/null
cmake --build build/tools -j "$(nproc)" --target "${tools[@]}"
rm -rf build/demo && mkdir -p build/demo/DEMO
cp examples/demo/* build/demo/DEMO/
cd build/demo
../tools/bin/kestro DEMO
echo
ls -l DEMO/*.D64
echo
../tools/bin/d64dir DEMO/*.D64
