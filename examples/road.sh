#!/usr/bin/env bash
# The road for a whole shelf of LHA archives: each archive goes through
# fennik, lhasa and kestro in a directory of its own (fennik's: GAMES/ for
# GAMES.LZH, in the current directory), several archives at once; d64dir
# checks every image made.
#
#   road.sh [-j JOBS] [-u] ARCHIVE...
#
#   -j JOBS  archives worked on at the same time (default: the number of CPUs)
#   -u       answer kestro's Upcase question with A (upper-case every name);
#            without it the question is answered with Esc (names as listed)
#
# fennik, lhasa, kestro and d64dir are taken from PATH. One line per archive tells
# what came of it; a failing archive shows its tools' transcript on standard
# error, the others go on, and the end names every archive that failed with
# exit status 1 (2 for a wrong command line).
set -uo pipefail

# One archive; run by xargs as `road.sh --one ARCHIVE`.
one() {
  local archive=$1 base stem out listing n members
  base=${archive##*[/\\]}
  stem=${base%%.*}
  # A name that begins with "-" (-h, --help) is an option to the tools.
  local path=$archive dir=$stem
  [[ $path != -* ]] || path=./$path
  [[ $dir != -* ]] || dir=./$dir
  failed() {
    printf 'road: %s: %s\n%s\n' "$archive" "$1" "$out" >&2
    printf '%s\0' "$archive" >>"$ROAD_FAILED"
    exit 1
  }
  out=$(fennik "$path" </dev/null 2>&1) || failed "fennik ended with status $?"
  # fennik names only the level-0 members of the methods it knows; any other
  # would be missing from the images without a word.
  n=$(grep -c '' <"$stem/$stem.lst" 2>/dev/null) || n=0
  listing=$(lhasa l "$path" 2>&1) || { out=$listing; failed "lhasa cannot list it"; }
  members=$(awk '/^ Total /{print $2}' <<<"$listing")
  [ "$n" = "$members" ] || failed "fennik renamed $n of ${members:-no} members; the others would be left out"
  [ "$n" -gt 0 ] || failed "no member to put on a disk (is it an LHA archive?)"
  out=$(cd "$dir" && lhasa xqf "./$base" $(seq "$n") 2>&1) || failed "lhasa ended with status $?"
  # Not a pipe into kestro: one that asks nothing may end before it is
  # written, and the writer's SIGPIPE is no failure of the road.
  out=$(kestro "$dir" < <(printf '%s' "$ROAD_KEYS") 2>&1) || failed "kestro ended with status $?"
  # The images this run made, as kestro announced them (older ones stay).
  local images
  mapfile -t images < <(sed -n 's/^Erzeuge Diskfile "\(.*\)"\r$/\1/p' <<<"$out" | sed 's/.*[\\/]//')
  out=$(d64dir "${images[@]/#/$dir/}" 2>&1) || failed "d64dir finds a problem in ${images[*]}"
  printf '%s: %d files -> %s\n' "$archive" "$n" "${images[*]}"
}

if [ "${1:-}" = --one ]; then
  one "$2"
  exit 0
fi

usage() {
  echo "usage: road.sh [-j JOBS] [-u] ARCHIVE..." >&2
  exit 2
}
jobs=$(nproc)
keys=""
while getopts j:u opt; do
  case $opt in
    j) [[ $OPTARG =~ ^[1-9][0-9]*$ ]] || usage; jobs=$OPTARG ;;
    u) keys=A ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || usage
for tool in fennik lhasa kestro d64dir; do
  command -v "$tool" >/dev/null || { echo "road: $tool not found on PATH" >&2; exit 1; }
done

# Two archives with one directory (letter case does not count) would write
# into each other's files: refuse them before anything is made.
clash=$(for a in "$@"; do b=${a##*[/\\]}; printf '%s\t%s\n' "${b%%.*}" "$a"; done |
        awk -F'\t' '{k = toupper($1); seen[k] = seen[k] ? seen[k] ", " $2 : $2; n[k]++}
                    END {for (k in n) if (n[k] > 1) print "road: one directory " k " for " seen[k]}')
if [ -n "$clash" ]; then
  echo "$clash" >&2
  exit 1
fi

ROAD_FAILED=$(mktemp)
trap 'rm -f "$ROAD_FAILED"' EXIT
export ROAD_FAILED ROAD_KEYS=$keys
printf '%s\0' "$@" | xargs -0 -n 1 -P "$jobs" bash "$0" --one
status=$?
# 123: some archive failed (each has been named); anything else stopped xargs.
if [ "$status" -ne 0 ] && [ "$status" -ne 123 ]; then
  echo "road: stopped early (xargs ended with status $status)" >&2
  exit 1
fi
if [ -s "$ROAD_FAILED" ]; then
  printf 'road: failed:' >&2
  xargs -0 printf ' %s' <"$ROAD_FAILED" >&2
  echo >&2
  exit 1
fi
