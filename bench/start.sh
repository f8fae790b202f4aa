#!/usr/bin/env bash
# The start-up cases of bench/all.sh (same options; a case name picks one).
exec python3 "$(dirname "$0")/bench.py" --default start "$@"
