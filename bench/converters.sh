#!/usr/bin/env bash
# marlok and turven on a 100 MB file against cp: each must take at most 1.5
# times as long as cp (best of several runs, taken in turns so that a busy
# machine slows all three alike) and stay under 4 MB of peak resident memory.
# Usage: bench/converters.sh [directory of the programs]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/rounds.sh
bin=${1:-}
if [[ -z "$bin" ]]; then
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DC64_TESTS=OFF >/dev/null
  cmake --build build/bench -j "$(nproc)" --target marlok turven >/dev/null
  bin=build/bench/bin
fi
bin=$(cd "$bin" && pwd)
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 2; }

size_mb=100 runs=11 max_ratio=1.5 max_rss_kb=4096
work=$(mktemp -d "${TMPDIR:-/tmp}/c64bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c "${size_mb}M" /dev/urandom > rom.bin
echo j | "$bin/marlok" rom.bin rom.prg 8000 >/dev/null  # the source for turven
cat rom.bin rom.prg >/dev/null                          # both in the page cache

names=(cp marlok turven)
outs=(out.bin out.prg back.bin)
commands=("cp rom.bin out.bin" "$bin/marlok rom.bin out.prg 8000" "$bin/turven rom.prg back.bin")
bench_rounds "$runs" j
cmp -s out.prg rom.prg || { echo "marlok wrote wrong bytes" >&2; exit 1; }
cmp -s back.bin rom.bin || { echo "turven wrote wrong bytes" >&2; exit 1; }

echo "${size_mb} MB file, best of $runs runs"
fail=0
for n in "${names[@]}"; do
  ratio=$(awk -v a="${best[$n]}" -v b="${best[cp]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-7s %6d ms  %5.2f x cp  peak RSS %5d KB\n' "$n" "${best[$n]}" "$ratio" "${rss[$n]}"
  [[ $n == cp ]] && continue
  if awk -v r="$ratio" -v m="$max_ratio" 'BEGIN { exit !(r > m) }'; then
    echo "  FAIL: slower than $max_ratio x cp"
    fail=1
  fi
  if ((rss[$n] >= max_rss_kb)); then
    echo "  FAIL: peak RSS not under $max_rss_kb KB"
    fail=1
  fi
done
exit $fail
