#!/usr/bin/env bash
# Holds two builds' programs against each other: runs the tools of OLD_BIN
# and of NEW_BIN on the same inputs, each in a fresh directory of the same
# path (so that paths in messages agree), and compares their transcripts
# (standard output, standard error, exit status) and every file they leave,
# byte for byte. Each difference is reported; the exit status is 1 if there
# is one, 0 if not, 2 for a wrong command line.
#
#   scripts/compare-outputs.sh [--expect-lzh2d64] [--keep] OLD_BIN NEW_BIN
#
#   --expect-lzh2d64  differences in lzh2d64's own lines (standard output and
#                     error, --json too) are shown apart, as expected, and do
#                     not fail; its files and exit status must still agree
#   --keep            keep the work directory (its path is printed)
#
# The inputs: the demo (examples/demo) and the name lists of the test
# collections (tests/pylib/collection.py) through kestro and d64dir (-b, -l,
# --json, -x, and kestro again on what -x wrote); the LHA corpus
# (C64_LHA_CORPUS, else ../shared/lha-corpus) through fennik, then lhasa and
# kestro on fennik's output; examples/road.sh (PATH set to each bin) and
# lzh2d64 on a shelf of the corpus; a full disk (the fault shim of
# tests/faults, and as root a 200k tmpfs), `ulimit -f` and Ctrl-C (SIGINT at
# a known point: at kestro's question, in a read the shim holds, at the nth
# rename); and the damaged images of tests/d64dir/damaged_test.py in its
# compare mode. Needs lhasa, lha (jlha-utils), python3 and a C compiler.
# A bin folder's catalogues are its ../share/locale; the German runs are
# left out (and say so) when one of the two has none.
set -uo pipefail

usage() {
  sed -n '9p' "$0" | sed 's/^#   //' >&2
  exit 2
}
expect_lzh=0
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --expect-lzh2d64) expect_lzh=1 ;;
    --keep) keep=1 ;;
    -h | --help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
  shift
done
[ $# -eq 2 ] || usage
OLD=$(cd "$1" && pwd) || usage
NEW=$(cd "$2" && pwd) || usage
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# Beside the repository; a worktree of it one level further down.
CORPUS=${C64_LHA_CORPUS:-$ROOT/../shared/lha-corpus}
[ -d "$CORPUS" ] || [ -n "${C64_LHA_CORPUS:-}" ] || CORPUS=$ROOT/../../shared/lha-corpus
TOOLS=(kestro fennik d64dir lzh2d64 marlok turven)
for t in "${TOOLS[@]}"; do
  for b in "$OLD" "$NEW"; do
    [ -x "$b/$t" ] || { echo "compare-outputs: $b/$t is missing" >&2; exit 2; }
  done
done
for c in lhasa lha python3 cc; do
  command -v "$c" >/dev/null || { echo "compare-outputs: $c is not installed" >&2; exit 2; }
done

scratch=/dev/shm
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch=${TMPDIR:-/tmp}
WORK=$(mktemp -d "$scratch/c64compare.XXXXXX")
cleanup() {
  if mountpoint -q "$WORK/run/full" 2>/dev/null; then umount "$WORK/run/full"; fi
  if [ "$keep" = 1 ]; then echo "compare-outputs: kept $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
export LC_ALL=C
unset LANGUAGE LANG LC_MESSAGES LC_CTYPE C64_FAULT_FILE LD_PRELOAD
umask 022
PATIENCE=${C64_PATIENCE:-600}
start=$SECONDS

# The fault shim, from the source: the same for both builds.
SHIM=$WORK/faultshim.so
cc -shared -fPIC -O2 -o "$SHIM" "$ROOT/tests/faults/faultshim.c" -ldl || exit 2
# A sanitizer build wants its runtime first; the shim passes calls on.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

german=1
for b in "$OLD" "$NEW"; do
  if [ ! -d "$b/../share/locale" ]; then
    german=0
    echo "compare-outputs: no catalogues beside $b (../share/locale): the German runs are left out" >&2
  fi
done

B=$WORK/inst/bin   # where the side's programs are copied: one path for both
# install SIDE_BIN: its programs (and catalogues) into $WORK/inst.
install() {
  rm -rf "$WORK/inst"
  mkdir -p "$B"
  for t in "${TOOLS[@]}"; do cp "$1/$t" "$B/"; done
  if [ -d "$1/../share/locale" ]; then cp -r "$1/../share" "$WORK/inst/"; fi
}

# t LABEL CMD...: runs CMD (stdin empty) in the current directory; its
# transcript goes to the side's log as LABEL.out, .err, .rc.
t() {
  local label=$1
  shift
  "$@" </dev/null >"$LOG/$label.out" 2>"$LOG/$label.err"
  echo $? >"$LOG/$label.rc"
}
# ti LABEL KEYS CMD...: the same with KEYS (printf form) on standard input.
ti() {
  local label=$1 keys=$2
  shift 2
  printf "$keys" >"$WORK/keys"
  "$@" <"$WORK/keys" >"$LOG/$label.out" 2>"$LOG/$label.err"
  echo $? >"$LOG/$label.rc"
}
de() { LC_ALL=C.UTF-8 LANGUAGE=de "$@"; }
# The summary of lzh2d64 names the seconds it took: the one figure that is
# the machine's, not the program's.
untime() { sed -E -i 's/([0-9]+|[0-9]+[.,][0-9]+) s$/N s/' "$@"; }

# Waits (bounded by PATIENCE) until the process PID or a thread of it sleeps
# in the shim's hold (nanosleep, clock_nanosleep), sends it SIGINT, and waits
# until it has taken the signal (nothing pending, no thread running) or ended.
interrupt_in_hold() {
  local pid=$1 end=$((SECONDS + PATIENCE)) f n held=0
  while [ $SECONDS -lt $end ] && [ $held = 0 ]; do
    for f in /proc/"$pid"/task/*/syscall; do
      read -r n _ <"$f" 2>/dev/null || continue
      if [ "$n" = 35 ] || [ "$n" = 230 ]; then held=1; fi
    done
    kill -0 "$pid" 2>/dev/null || return 1
    [ $held = 1 ] || sleep 0.01
  done
  [ $held = 1 ] || return 1
  kill -INT "$pid"
  while [ $SECONDS -lt $end ] && kill -0 "$pid" 2>/dev/null; do
    settled "$pid" && return 0
    sleep 0.01
  done
  return 0
}
# Whether no thread of PID runs and no signal waits for it.
settled() {
  local f key value
  for f in /proc/"$1"/task/*/status; do
    while read -r key value; do
      case $key in
        State:) [ "${value%% *}" = S ] || return 1 ;;
        SigPnd: | ShdPnd:) [ "$value" = 0000000000000000 ] || return 1 ;;
      esac
    done 2>/dev/null <"$f" || return 1
  done
  return 0
}
# held LABEL FILE_SUFFIX CMD...: runs CMD with the reads of the files whose
# path ends in FILE_SUFFIX held, Ctrl-C's signal sent when it waits there;
# then the read goes on, for a program that only noted the signal.
held() {
  local label=$1 file=$2 pid status
  shift 2
  env --default-signal=INT LD_PRELOAD="$SHIM" C64_FAULT_FILE="$file" C64_FAULT_HOLD="$WORK/go" "$@" \
    </dev/null >"$LOG/$label.out" 2>"$LOG/$label.err" &
  pid=$!
  interrupt_in_hold "$pid" || echo "the run was never held at $file" >>"$LOG/$label.err"
  touch "$WORK/go"
  wait "$pid"
  status=$?
  rm -f "$WORK/go"
  echo $status >"$LOG/$label.rc"
}

collections() {
  PYTHONPATH=$ROOT/tests/pylib python3 - "$@" <<'EOF'
import sys
import collection
for name, (entries, _) in collection.CASES.items():
    collection.write(sys.argv[1], name, entries)
EOF
}

# The collections with their images, as the side's kestro makes them.
built() {
  collections .
  local name
  for name in */; do
    t "setup-kestro-${name%/}" "$B/kestro" "${name%/}"
  done
}

# The cases: each fills the current directory and runs the side's tools.
case_demo() {
  cp -r "$ROOT/examples/demo" DEMO
  t kestro "$B/kestro" DEMO
  t kestro-again "$B/kestro" DEMO
  t d64dir "$B/d64dir" DEMO/DEMO_1.D64
  t d64dir-b "$B/d64dir" -b DEMO/DEMO_1.D64
  t d64dir-l "$B/d64dir" -l DEMO/DEMO_1.D64
  t d64dir-json "$B/d64dir" --json DEMO/DEMO_1.D64
  t d64dir-x "$B/d64dir" -x BACK DEMO/DEMO_1.D64
  t kestro-back "$B/kestro" BACK
  if [ "$german" = 1 ]; then
    t d64dir-de de "$B/d64dir" DEMO/DEMO_1.D64 DEMO/missing.d64
    t d64dir-de-x de "$B/d64dir" -x BACK-DE DEMO/DEMO_1.D64
  fi
  local i=0 k
  for k in A Y N y n '\033' Q; do
    i=$((i + 1))
    mkdir "KEYS$i" && cp "$ROOT"/examples/demo/* "KEYS$i/"
    ti "kestro-keys-$i" "$k$k$k$k$k$k$k" "$B/kestro" "KEYS$i"
  done
  mkdir DRAFT && cp "$ROOT"/examples/demo/[0-9] DRAFT/
  t kestro-list "$B/kestro" --list DRAFT
  t kestro-draft "$B/kestro" DRAFT
  t kestro-usage "$B/kestro"
  t kestro-missing "$B/kestro" NOWHERE
  "$ROOT/examples/lha/make-example.sh" . >/dev/null
  t fennik-games "$B/fennik" GAMES.LZH
  t fennik-usage "$B/fennik"
  printf '\001\010HELLO' >ROM.PRG
  t turven "$B/turven" ROM.PRG ROM.BIN
  t marlok "$B/marlok" ROM.BIN ROM2.PRG 0801
  t marlok-usage "$B/marlok"
  for tool in "${TOOLS[@]}"; do
    t "$tool-help" "$B/$tool" --help
    t "$tool-version" "$B/$tool" --version
  done
}

case_collections() {
  collections .
  local name i
  for name in */; do
    name=${name%/}
    cp -r "$name" "$name-UP"
    t "kestro-$name" "$B/kestro" "$name"
    ti "kestro-$name-A" A "$B/kestro" "$name-UP"
    t "d64dir-$name" "$B/d64dir" "$name"/*.D64
    t "d64dir-b-$name" "$B/d64dir" -b "$name"/*.D64
    t "d64dir-lq-$name" "$B/d64dir" -l -q "$name"/*.D64
    t "d64dir-json-$name" "$B/d64dir" --json "$name"/*.D64
    t "d64dir-x-$name" "$B/d64dir" -x "X$name" "$name"/*.D64
    t "kestro-x-$name" "$B/kestro" "X$name"
    [ "$german" = 1 ] && t "d64dir-de-$name" de "$B/d64dir" -b "$name"/*.D64
  done
}

case_corpus() {
  local a i=0 dir made
  while IFS= read -r a; do
    i=$((i + 1))
    dir=$(printf 'A%03d' "$i")
    mkdir "$dir"
    cp "$CORPUS/$a" "$dir/"
    (
      cd "$dir" || exit
      t "fennik-$dir" "$B/fennik" "$(basename "$a")"
      for made in */; do
        [ -d "$made" ] || continue
        made=${made%/}
        for x in "$made"/*; do
          case $x in *.lst | *.LST) ;; *) (cd "$made" && lhasa xq "${x##*/}" >/dev/null 2>&1) ;; esac
        done
        t "kestro-$dir" "$B/kestro" "$made"
        t "d64dir-$dir" "$B/d64dir" -b "$made"/*.D64
      done
    )
  done < <(cd "$CORPUS" && find . -type f ! -name '*.md' | sed 's|^\./||' | LC_ALL=C sort)
}

# A shelf: the example archive and level-0 and -1 archives of the corpus,
# each under a name of its own.
shelf() {
  mkdir -p "$1"
  "$ROOT/examples/lha/make-example.sh" "$1" >/dev/null
  local a i=0
  while IFS= read -r a; do
    i=$((i + 1))
    cp "$CORPUS/$a" "$1/$(printf 'S%02d.' $i)${a##*.}"
  done < <(cd "$CORPUS" && find . -type f \( -name 'h0_*' -o -name 'h1_*' -o -name '*.lzh' \) | sed 's|^\./||' |
    LC_ALL=C sort | head -40)
  # Members in a folder, as liblhasa and fennik name them apart.
  (
    cd "$1" && mkdir -p dirs/DEMOS && cd dirs && echo g >GAME && echo s >DEMOS/SCROLLER && echo i >INTRO &&
      touch -d '2001-02-03 04:05:06' GAME DEMOS/SCROLLER INTRO DEMOS &&
      lha c1q ../DIRS.LZH GAME DEMOS/SCROLLER INTRO
  ) >/dev/null 2>&1
  rm -rf "$1/dirs"
}

case_road() {
  shelf SHELF
  mkdir ROAD1 ROAD4 ROADU
  (cd ROAD1 && PATH=$B:$PATH t road-j1 "$ROOT/examples/road.sh" -j 1 ../SHELF/*)
  (cd ROAD4 && PATH=$B:$PATH t road-j4 "$ROOT/examples/road.sh" -j 4 ../SHELF/*)
  # Its lines come as the archives finish, and the last names the failed
  # ones in that order: in any order.
  local line
  LC_ALL=C sort -o "$LOG/road-j4.out" "$LOG/road-j4.out"
  while IFS= read -r line; do
    case $line in
      "road: failed: "*) echo "road: failed: $(printf '%s\n' ${line#road: failed: } | LC_ALL=C sort | tr '\n' ' ')" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done <"$LOG/road-j4.err" | LC_ALL=C sort >"$LOG/road-j4.sorted"
  mv "$LOG/road-j4.sorted" "$LOG/road-j4.err"
  (cd ROADU && PATH=$B:$PATH t road-u "$ROOT/examples/road.sh" -u -j 2 ../SHELF/GAMES.LZH ../SHELF/DIRS.LZH)
  if [ "$german" = 1 ]; then
    mkdir ROADDE
    (cd ROADDE && PATH=$B:$PATH t road-de de "$ROOT/examples/road.sh" -j 1 ../SHELF/*)
  fi
}

case_lzh2d64() {
  shelf SHELF
  t lzh2d64-shelf "$B/lzh2d64" -o OUT SHELF
  t lzh2d64-keep-j1 "$B/lzh2d64" -j 1 --keep -o KEEP SHELF/*
  t lzh2d64-json "$B/lzh2d64" --json -o JSON SHELF
  t lzh2d64-u "$B/lzh2d64" -u -o UP SHELF/GAMES.LZH SHELF/DIRS.LZH
  t lzh2d64-again "$B/lzh2d64" -o OUT SHELF
  t lzh2d64-corpus "$B/lzh2d64" -j 1 -o CORPUS "$CORPUS"
  [ "$german" = 1 ] && t lzh2d64-de de "$B/lzh2d64" -o DE SHELF
  untime "$LOG"/lzh2d64-*.err
}

# A full disk: the shim's disk that takes k bytes, and (as root) a tmpfs.
case_full() {
  built
  local k
  for k in 1000 174848 200000 600000; do
    mkdir "C$k" && cp -r COLLECTION "C$k/" && rm "C$k"/COLLECTION/*.D64
    (cd "C$k" && t "kestro-full-$k" env LD_PRELOAD="$SHIM" C64_FAULT_FILE=.D64 C64_FAULT_BYTES=$k "$B/kestro" COLLECTION)
  done
  "$ROOT/examples/lha/make-example.sh" . >/dev/null
  cp "$CORPUS/lengths/lh1-1m.lzh" BIG.LZH 2>/dev/null
  for k in 0 100 5000; do
    mkdir "F$k" && cp GAMES.LZH BIG.LZH "F$k/" 2>/dev/null
    (cd "F$k" && t "fennik-full-copy-$k" env LD_PRELOAD="$SHIM" C64_FAULT_FILE=GAMES/GAMES.LZH C64_FAULT_BYTES=$k \
      "$B/fennik" GAMES.LZH)
    (cd "F$k" && t "fennik-full-list-$k" env LD_PRELOAD="$SHIM" C64_FAULT_FILE=BIG.lst C64_FAULT_BYTES=$((k / 100)) \
      "$B/fennik" BIG.LZH)
    t "d64dir-x-full-$k" env LD_PRELOAD="$SHIM" C64_FAULT_FILE=.prg C64_FAULT_BYTES=$k \
      "$B/d64dir" -x "XF$k" EDGES/EDGES_1.D64 CROSS/CROSS_1.D64
    t "lzh2d64-full-$k" env LD_PRELOAD="$SHIM" C64_FAULT_FILE=.part C64_FAULT_BYTES=$((k * 40)) \
      "$B/lzh2d64" -j 1 --keep -o "LF$k" GAMES.LZH BIG.LZH
  done
  # As root: a tmpfs of SIZE that holds the inputs and fills up.
  if [ "$(id -u)" = 0 ]; then
    on_tmpfs 200k kestro-tmpfs-cross 'mkdir full/CROSS && cp CROSS/[0-9]* CROSS/CROSS.lst full/CROSS/' "$B/kestro" CROSS
    on_tmpfs 1900k kestro-tmpfs-collection 'mkdir full/C && cp COLLECTION/[0-9]* full/C/ && cp COLLECTION/COLLECTION.lst full/C/C.lst' \
      "$B/kestro" C
    on_tmpfs 100k lzh2d64-tmpfs 'cp GAMES.LZH BIG.LZH full/' "$B/lzh2d64" -j 1 --keep -o OUT GAMES.LZH BIG.LZH
    on_tmpfs 200k d64dir-x-tmpfs 'cp COLLECTION/COLLEC_1.D64 full/' "$B/d64dir" -x X COLLEC_1.D64
    on_tmpfs 40k fennik-tmpfs 'cp BIG.LZH full/' "$B/fennik" BIG.LZH
    untime "$LOG"/lzh2d64-tmpfs.err
  fi
  untime "$LOG"/lzh2d64-full-*.err
}

# on_tmpfs SIZE LABEL SETUP CMD...: a tmpfs of SIZE mounted on full/, SETUP
# (shell text) run to fill it, then CMD in it; what is left is kept in
# TMPFS/LABEL.
on_tmpfs() {
  local size=$1 label=$2 setup=$3
  shift 3
  mkdir full
  if ! mount -t tmpfs -o size="$size" tmpfs full; then
    echo "compare-outputs: no tmpfs could be mounted" >"$LOG/$label.err"
    rmdir full
    return
  fi
  eval "$setup"
  (cd full && t "$label" "$@")
  mkdir -p "TMPFS/$label" && cp -a full/. "TMPFS/$label/"
  umount full && rmdir full
}

# ulimit -f in bash counts 1024 bytes.
case_ulimit() {
  built
  "$ROOT/examples/lha/make-example.sh" . >/dev/null
  local k
  for k in 0 1 100 200; do
    mkdir "C$k" && cp -r COLLECTION "C$k/" && rm "C$k"/COLLECTION/*.D64
    (cd "C$k" && t "kestro-ulimit-$k" bash -c 'ulimit -f "$1"; exec "$2" COLLECTION' _ "$k" "$B/kestro")
    mkdir "F$k" && cp GAMES.LZH "F$k/"
    (cd "F$k" && t "fennik-ulimit-$k" bash -c 'ulimit -f "$1"; exec "$2" GAMES.LZH' _ "$k" "$B/fennik")
    t "d64dir-ulimit-$k" bash -c 'ulimit -f "$1"; exec "$2" -x "$3" "${@:4}"' _ "$k" "$B/d64dir" "X$k" \
      COLLECTION/COLLEC_1.D64 CROSS/CROSS_1.D64
    t "lzh2d64-ulimit-$k" bash -c 'ulimit -f "$1"; exec "$2" -j 1 --keep -o "$3" GAMES.LZH' _ "$k" "$B/lzh2d64" "L$k"
  done
  untime "$LOG"/lzh2d64-ulimit-*.err
}

# Ctrl-C's signal at points the run reaches for certain.
case_sigint() {
  built
  "$ROOT/examples/lha/make-example.sh" . >/dev/null
  # At kestro's Upcase question: its keys come from a pipe held open.
  mkdir Q && cp -r "$ROOT/examples/demo" Q/DEMO
  mkfifo keys
  (cd Q && exec env --default-signal=INT "$B/kestro" DEMO) <keys >"$LOG/kestro-question.out" 2>"$LOG/kestro-question.err" &
  local pid=$! end=$((SECONDS + PATIENCE))
  exec 3>keys
  until grep -q 'Upcase' "$LOG/kestro-question.out" || [ $SECONDS -gt $end ] || ! kill -0 $pid 2>/dev/null; do
    sleep 0.01
  done
  kill -INT $pid 2>/dev/null || echo "kestro asked no question" >>"$LOG/kestro-question.err"
  wait $pid
  echo $? >"$LOG/kestro-question.rc"
  exec 3>&-
  rm keys
  # kestro at the third image's first data file, d64dir -x at the second
  # image, fennik at its archive, lzh2d64 at the second archive.
  mkdir H && cp -r COLLECTION H/ && rm H/COLLECTION/*.D64
  (cd H && held kestro-held /H/COLLECTION/9 "$B/kestro" COLLECTION)
  held d64dir-held CROSS_1.D64 "$B/d64dir" -x XH COLLECTION/COLLEC_1.D64 CROSS/CROSS_1.D64
  mkdir FH && cp GAMES.LZH FH/
  (cd FH && held fennik-held GAMES.LZH "$B/fennik" GAMES.LZH)
  mkdir LH && cp GAMES.LZH LH/ && cp GAMES.LZH LH/SECOND.LZH
  held lzh2d64-held SECOND.LZH "$B/lzh2d64" -j 1 --keep -o LHOUT LH/GAMES.LZH LH/SECOND.LZH
  # lzh2d64's nth rename fails (the commits of images, archive and list).
  local n
  for n in 1 2 3 4; do
    t "lzh2d64-rename-$n" env LD_PRELOAD="$SHIM" C64_FAULT_RENAME=$n \
      "$B/lzh2d64" -j 1 --keep -o "R$n" LH/GAMES.LZH LH/SECOND.LZH
  done
  untime "$LOG"/lzh2d64-*.err
  # A temporary's name carries the process id: the same place, another number.
  find . -name '.*.part' | while IFS= read -r f; do
    mv "$f" "$(dirname "$f")/$(basename "$f" | sed -E 's/\.[0-9]+-([0-9]+)\.part$/.PID-\1.part/')"
  done
}

case_damaged() {
  C64_BIN=$B C64_COMPARE_BIN=$WORK/other/bin C64_SOURCE=$ROOT PYTHONPATH=$ROOT/tests/pylib \
    t damaged python3 "$ROOT/tests/d64dir/damaged_test.py"
}

CASES=(demo collections corpus road lzh2d64 full ulimit sigint)
[ -d "$CORPUS" ] || {
  echo "compare-outputs: no LHA corpus at $CORPUS: the corpus, road and lzh2d64 cases are left out" >&2
  CASES=(demo collections full ulimit sigint)
}

for side in old new; do
  if [ $side = old ]; then install "$OLD"; else install "$NEW"; fi
  for c in "${CASES[@]}"; do
    LOG=$WORK/$side/log/$c
    mkdir -p "$LOG"
    rm -rf "$WORK/run"
    mkdir "$WORK/run"
    (cd "$WORK/run" && "case_$c")
    mkdir -p "$WORK/$side/files"
    mv "$WORK/run" "$WORK/$side/files/$c"
  done
done
# The damaged images: the test's own compare mode, NEW against OLD.
mkdir -p "$WORK/other" && cp -r "$OLD" "$WORK/other/bin"
install "$NEW"
LOG=$WORK/new/log/damaged
mkdir -p "$LOG"
(cd "$WORK" && case_damaged)

# The comparison.
failed=0
expected=0
report() { echo "DIFFERENT: $*"; failed=1; }
for c in "${CASES[@]}"; do
  for f in "$WORK/old/log/$c"/*; do
    g=$WORK/new/log/$c/${f##*/}
    if ! cmp -s "$f" "$g"; then
      label=${f##*/}
      if [ "$expect_lzh" = 1 ] && [[ $label == lzh2d64-* ]] && [[ $label != *.rc ]]; then
        echo "EXPECTED (lzh2d64's lines): $c/$label"
        diff -u "$f" "$g" | sed -n '3,$p' | sed 's/^/    /'
        expected=1
      else
        report "transcript $c/$label"
        diff -u "$f" "$g" | sed -n '3,200p' | sed 's/^/    /'
      fi
    fi
  done
  # Every file left: its type, mode, size and bytes (links by their target).
  (cd "$WORK/old/files/$c" && find . -type d -printf '%y %m %p\n' -o -printf '%y %m %s %p -> %l\n' | LC_ALL=C sort) >"$WORK/old.tree"
  (cd "$WORK/new/files/$c" && find . -type d -printf '%y %m %p\n' -o -printf '%y %m %s %p -> %l\n' | LC_ALL=C sort) >"$WORK/new.tree"
  if ! cmp -s "$WORK/old.tree" "$WORK/new.tree"; then
    report "the files left by case $c"
    diff -u "$WORK/old.tree" "$WORK/new.tree" | sed -n '3,200p' | sed 's/^/    /'
  fi
  diff -r --no-dereference -q "$WORK/old/files/$c" "$WORK/new/files/$c" >"$WORK/files.diff" 2>&1 ||
    { report "the bytes of files of case $c"; sed 's/^/    /' "$WORK/files.diff" | head -50; }
done
if [ "$(cat "$WORK/new/log/damaged/damaged.rc")" != 0 ]; then
  report "the damaged images (tests/d64dir/damaged_test.py with C64_COMPARE_BIN)"
  tail -20 "$WORK/new/log/damaged/damaged.err" | sed 's/^/    /'
fi
runs=$(find "$WORK/old/log" -name '*.rc' | wc -l)
echo "compare-outputs: ${#CASES[@]} cases and the damaged images, $runs runs a side, $((SECONDS - start)) s:" \
  "$([ $failed = 1 ] && echo "differences" || echo "no difference")$([ $expected = 1 ] && echo " (besides the expected ones of lzh2d64)")"
exit $failed
