# Sourced by the benchmarks. bench_rounds RUNS [INPUT] runs every command of
# the array `commands` RUNS times, in turns so that a busy machine slows all
# alike, each after removing its entry of `outs` and with INPUT on standard
# input; it keeps the best time in `best` and the largest peak resident
# memory in `rss` (both associative, by the entry of `names`).
bench_rounds() {
  local runs=$1 input=${2:-} i k t0 t1 ms kb n
  declare -gA best rss
  for ((i = 0; i < runs; i++)); do
    for k in "${!commands[@]}"; do
      rm -rf "${outs[k]}"
      t0=$(date +%s%N)
      # shellcheck disable=SC2086
      printf '%s' "$input" | /usr/bin/time -o time.txt -f %M ${commands[k]} >/dev/null
      t1=$(date +%s%N)
      ms=$(((t1 - t0) / 1000000)) kb=$(tail -1 time.txt) n=${names[k]}
      if [[ -z "${best[$n]:-}" ]] || ((ms < best[$n])); then best[$n]=$ms; fi
      if ((kb > ${rss[$n]:-0})); then rss[$n]=$kb; fi
    done
  done
}
