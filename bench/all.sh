#!/usr/bin/env bash
# Every benchmark, with each ratio against its target and a summary at the end.
# usage: bench/all.sh [-q] [-b BIN] [-B BASE] [-w WORK] [-r N] [-c CPUS] [-l] [CASE|GROUP ...]
#   BIN=DIR bench/all.sh measures the programs in DIR (default: this tree,
#   built into build/bench); -q runs fewer rounds. See bench/bench.py.
#   The shelf groups (bench/shelf.sh: shelf-200, shelf-5000, shelf-rss, or
#   "shelf" for the three) run when named, and with no case named wherever
#   lzh2d64 is built; -B and -c do not apply to them.
here=$(dirname "$0")
py=() shelf=() cases=0 others=0 list=0
shelf_opts=() bin=${BIN:-} work=${BENCH_WORK:-}
while [ $# -gt 0 ]; do
  case $1 in
    -q | --quick) py+=("$1"); shelf_opts+=(-q) ;;
    -l | --list) list=1 ;;
    -b | --bin) py+=("$1" "$2"); bin=$2; shift ;;
    -w | --work) py+=("$1" "$2"); work=$2; shift ;;
    -r | --rounds) py+=("$1" "$2"); shelf_opts+=(-r "$2"); shift ;;
    -B | --base | -c | --cpus) py+=("$1" "$2"); shift ;;
    shelf) shelf+=(shelf-200 shelf-5000 shelf-rss); cases=1 ;;
    shelf-*) shelf+=("$1"); cases=1 ;;
    -*) py+=("$1") ;;
    *) py+=("$1"); cases=1 others=1 ;;
  esac
  shift
done
if ((list)); then
  python3 "$here/bench.py" -l || exit
  for g in $(bash "$here/shelf.sh" -l); do printf '%-18s %s\n' "$g" shelf; done
  exit 0
fi

status=0
# With only shelf groups named, bench.py has nothing to run.
if ((!cases || others)); then
  python3 "$here/bench.py" "${py[@]}" || status=$?
  ((status <= 1)) || exit $status
fi
if ((!cases)); then
  [ -n "$bin" ] || bin=$here/../build/bench/bin
  if [ ! -x "$bin/lzh2d64" ]; then
    echo "no lzh2d64 in $bin: the shelf groups left out (bench/shelf.sh runs road.sh's rows alone)"
    exit $status
  fi
  shelf=(shelf-200 shelf-5000 shelf-rss)
fi
if [ ${#shelf[@]} -gt 0 ]; then
  [ -z "$bin" ] || shelf_opts+=(-b "$bin")
  [ -z "$work" ] || shelf_opts+=(-w "$work")
  echo
  bash "$here/shelf.sh" "${shelf_opts[@]}" "${shelf[@]}" || { s=$?; ((s > status)) && status=$s; }
fi
exit $status
