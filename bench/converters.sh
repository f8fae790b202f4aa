#!/usr/bin/env bash
# The converters cases of bench/all.sh (same options; a case name picks one).
exec python3 "$(dirname "$0")/bench.py" --default converters "$@"
