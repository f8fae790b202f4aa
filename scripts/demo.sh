#!/usr/bin/env bash
# Builds the four tools and writes the demo collection (examples/demo) into
# D64 images: build/demo/DEMO/DEMO_1.D64.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/tools -DCMAKE_BUILD_TYPE=Release -DC64_TESTS=OFF >/dev/null
cmake --build build/tools -j "$(nproc)" --target kestro fennik marlok turven
rm -rf build/demo && mkdir -p build/demo/DEMO
cp examples/demo/* build/demo/DEMO/
cd build/demo
../tools/bin/kestro DEMO
echo
ls -l DEMO/*.D64
