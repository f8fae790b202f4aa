#!/usr/bin/env bash
# Builds the fuzzers with clang (ASan + UBSan + libFuzzer) into build/fuzz and
# runs each for SECONDS, all at once. The growing corpus stays in
# build/fuzz/work/<target>; the seeds and the regression inputs of earlier
# crashes (fuzz/corpus/<target>) are run first. Exit status 1 when a fuzzer
# found a crash, a leak, a hang or a broken invariant; its input is then in
# build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS}
cxx=$(command -v clang++-14 || command -v clang++)
out=build/fuzz
cmake -S . -B "$out" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DC64_SANITIZE=ON -DC64_FUZZ=ON -DC64_TESTS=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" --target kestro_fuzz fennik_fuzz hex2int_fuzz d64dir_fuzz lzh2d64_fuzz >/dev/null

declare -A max_len=([kestro]=2048 [fennik]=4096 [hex2int]=300 [d64dir]=1024 [lzh2d64]=8192)
# lzh2d64 starts from fennik's archives as well as its own findings.
declare -A seeds=([lzh2d64]="fuzz/corpus/fennik")
targets=(kestro fennik hex2int d64dir lzh2d64)
mkdir -p "$out/artifacts"
for t in "${targets[@]}"; do
  mkdir -p "$out/work/$t"
  "$out/bin/${t}_fuzz" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=20 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" \
    "$out/work/$t" "fuzz/corpus/$t" ${seeds[$t]:-} >"$out/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "== $t: FAILED (see $out/$t.log)"
    grep -E "INVARIANT BROKEN|ERROR:|SUMMARY:|Test unit written" "$out/$t.log" | head -5 || true
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/$t.log")
  corpus=$(find "$out/work/$t" -type f | wc -l)
  echo "$t: ${seconds}s, ${runs:-?} executions (${rate:-?}/s), work corpus $corpus inputs"
done
exit $failed
