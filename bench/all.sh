#!/usr/bin/env bash
# Every benchmark, with each ratio against its target and a summary at the end.
# usage: bench/all.sh [-q] [-b BIN] [-B BASE] [-w WORK] [-r N] [-c CPUS] [-l] [CASE|GROUP ...]
#   BIN=DIR bench/all.sh measures the programs in DIR (default: this tree,
#   built into build/bench); -q runs fewer rounds. See bench/bench.py.
exec python3 "$(dirname "$0")/bench.py" "$@"
