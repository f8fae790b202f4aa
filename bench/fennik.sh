#!/usr/bin/env bash
# fennik on a generated 200 MB archive of about 5,000 stored level-0 members,
# against cp of the same file: fennik must take at most 1.5 times as long as
# cp (best of several runs, taken in turns so that a busy machine slows both
# alike) and stay under 4 MB of peak resident memory. A second archive of a
# tenth of the size shows that the memory does not grow with the archive.
# Usage: bench/fennik.sh [directory of the program]   (needs jlha-utils' lha)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/rounds.sh
bin=${1:-}
if [[ -z "$bin" ]]; then
  cmake -S . -B build/fennik-bench -DCMAKE_BUILD_TYPE=Release -DC64_TESTS=OFF >/dev/null
  cmake --build build/fennik-bench -j "$(nproc)" --target fennik >/dev/null
  bin=build/fennik-bench/bin
fi
bin=$(cd "$bin" && pwd)
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 2; }
command -v lha >/dev/null || { echo "needs lha (jlha-utils)" >&2; exit 2; }

member_kb=40 members=5120 small_members=512 runs=9 max_ratio=1.5 max_rss_kb=4096
work=$(mktemp -d "${TMPDIR:-/tmp}/c64bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir m
head -c $((member_kb * members))K /dev/urandom | (cd m && split -b ${member_kb}K -a 4 -d - GAME)
(cd m && lha c0zq ../BIG.LZH GAME* && lha c0zq ../SMALL.LZH $(ls | head -n $small_members))
rm -rf m
cat BIG.LZH SMALL.LZH >/dev/null  # both in the page cache

names=(cp fennik small)
outs=(copy.lzh BIG SMALL)
commands=("cp BIG.LZH copy.lzh" "$bin/fennik BIG.LZH" "$bin/fennik SMALL.LZH")
bench_rounds "$runs"

# Every member renamed, and the copy as long as the new names make it.
lines=$(wc -l < BIG/BIG.lst)
((lines == members)) || { echo "fennik listed $lines of $members members" >&2; exit 1; }
grow=0
for ((k = 1; k <= members; k++)); do grow=$((grow + ${#k} - 8)); done  # names GAME0000 ...
(($(stat -c %s BIG/BIG.LZH) == $(stat -c %s BIG.LZH) + grow)) || { echo "fennik wrote a copy of the wrong size" >&2; exit 1; }

mb=$(($(stat -c %s BIG.LZH) / 1000000))
echo "$mb MB archive of $members stored level-0 members, best of $runs runs"
ratio=$(awk -v a="${best[fennik]}" -v b="${best[cp]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
printf '%-7s %6d ms                peak RSS %5d KB\n' cp "${best[cp]}" "${rss[cp]}"
printf '%-7s %6d ms  %5.2f x cp    peak RSS %5d KB\n' fennik "${best[fennik]}" "$ratio" "${rss[fennik]}"
printf '%-7s %6d ms  (%d members)  peak RSS %5d KB\n' "" "${best[small]}" "$small_members" "${rss[small]}"
fail=0
if awk -v r="$ratio" -v m="$max_ratio" 'BEGIN { exit !(r > m) }'; then
  echo "  FAIL: slower than $max_ratio x cp"
  fail=1
fi
if ((rss[fennik] >= max_rss_kb)); then
  echo "  FAIL: peak RSS not under $max_rss_kb KB"
  fail=1
fi
# Allow for the page-granular noise of the measurement, not for growth.
if ((rss[fennik] > rss[small] + 256)); then
  echo "  FAIL: peak RSS grows with the archive"
  fail=1
fi
exit $fail
