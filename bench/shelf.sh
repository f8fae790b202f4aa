#!/usr/bin/env bash
# Benchmark of a shelf of archives made into checked images: lzh2d64 against
# examples/road.sh, against itself on one and on all CPUs, against a safe
# writer's floor bench/shelffloor.c, and its peak memory on a large shelf.
# Each group runs its sides in interleaved rounds (the order rotating from
# round to round), each run into an emptied output directory on a memory
# file system; a ratio is the median of the ratios within the rounds,
# printed with their spread, each against its target.
#
# usage: bench/shelf.sh [-q] [-r N] [-s N] [-j JOBS] [-b BIN] [-w WORK] [-l] [GROUP...]
#   -q       fewer rounds (9, and 3 of road.sh -j 1)
#   -r N     rounds (default 11)
#   -s N     rounds that run road.sh -j 1, the slow side (default 5, at most -r)
#   -j JOBS  the parallel runs' jobs (default: the CPUs, at most 15)
#   -b BIN   the directory of the programs (default: this tree built into
#            build/bench/bin)
#   -w WORK  where shelves and images go (default /dev/shm)
#   -l       list the groups
# Groups: shelf-200, shelf-5000, shelf-rss (default all; shelf-200's road.sh
# rows run without lzh2d64 too). Exit status 1 when a target is missed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
rounds=11
slow=5
quick=0
jobs=$(nproc)
((jobs <= 15)) || jobs=15
bin=
where=
GROUPS_ALL=(shelf-200 shelf-5000 shelf-rss)
usage() {
  sed -n '10,20p' "$0" >&2
  exit 2
}
while getopts "qr:s:j:b:w:l" opt; do
  case $opt in
    q) quick=1 ;;
    r) rounds_set=$OPTARG ;;
    s) slow_set=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) bin=$OPTARG ;;
    w) where=$OPTARG ;;
    l) printf '%s\n' "${GROUPS_ALL[@]}"; exit 0 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
if ((quick)); then rounds=9 slow=3; fi
rounds=${rounds_set:-$rounds}
slow=${slow_set:-$slow}
[[ $rounds =~ ^[1-9][0-9]*$ && $slow =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9][0-9]*$ ]] || usage
((slow <= rounds)) || slow=$rounds
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${GROUPS_ALL[@]}")
for g in "${wanted[@]}"; do
  [[ " ${GROUPS_ALL[*]} " == *" $g "* ]] || { echo "shelf: no group $g (-l lists them)" >&2; exit 2; }
done
for tool in lha lhasa cc perl; do
  command -v $tool >/dev/null || { echo "shelf: needs $tool" >&2; exit 1; }
done

if [[ -z $bin ]]; then
  cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DC64_TESTS=OFF >/dev/null
  cmake --build "$root/build/bench" -j6 >/dev/null
  bin=$root/build/bench/bin
fi
bin=$(realpath "$bin")
for tool in fennik kestro d64dir; do
  [ -x "$bin/$tool" ] || { echo "shelf: no program $tool in $bin" >&2; exit 1; }
done
tool=$bin/lzh2d64
have_tool=0
[ -x "$tool" ] && have_tool=1
if [[ -z $where ]]; then
  where=${TMPDIR:-/tmp}
  [[ -d /dev/shm && -w /dev/shm ]] && where=/dev/shm
fi
work=$(mktemp -d "$where/shelfbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# road.sh takes the tools from PATH; every side runs in the same locale.
export PATH=$bin:$PATH LC_ALL=C
road=$root/examples/road.sh
out=$work/out
mkdir "$work/tools"
for c in runone shelffloor; do
  cc -O2 -o "$work/tools/$c" "$here/$c.c"
done
commit=$(git -C "$root" describe --always --dirty 2>/dev/null || echo "?")
echo "programs: $bin; bench at $commit; work in $work ($(stat -f -c %T "$work")); $(nproc) CPUs, jobs $jobs, load $(cut -d' ' -f1 /proc/loadavg)"

# --- Figures -----------------------------------------------------------------

SUMMARY=()
MISSED=0
TARGETS=0

# "min median max" of the numbers given.
spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.9g %.9g %.9g\n", v[1], m, v[NR] }'
}

# verdict CASE LABEL VALUE FORMAT UNIT OP TARGET NOTE: a row against its
# target (OP "" for a figure without one), kept for the summary.
verdict() {
  local case=$1 label=$2 value=$3 format=$4 unit=$5 op=$6 target=$7 note=$8 shown met
  # shellcheck disable=SC2059  # the format is the row's own
  shown=$(printf "$format" "$value")
  if [ -z "$op" ]; then
    printf '  %-40s %9s%s  (figure; %s)\n' "$label" "$shown" "$unit" "$note"
    SUMMARY+=("$(printf '  %-12s %-40s %9s%s  (figure)' "$case" "$label" "$shown" "$unit")")
    return
  fi
  met=$(awk -v v="$value" -v t="$target" -v op="$op" 'BEGIN {
    print (op == "<=" ? v <= t : op == ">=" ? v >= t : op == "<" ? v < t : v > t) ? "met" : "MISSED" }')
  printf '  %-40s %9s%s  target %s %g%s: %s   (%s)\n' "$label" "$shown" "$unit" "$op" "$target" "$unit" "$met" "$note"
  SUMMARY+=("$(printf '  %-12s %-40s %9s%s  target %s %g%s  %s' "$case" "$label" "$shown" "$unit" "$op" "$target" "$unit" "$met")")
  TARGETS=$((TARGETS + 1))
  [ "$met" = met ] || MISSED=$((MISSED + 1))
}

skipped() {
  echo "  SKIPPED $1: $2"
  SUMMARY+=("$(printf '  %-12s skipped (%s)' "$1" "$2")")
}

# The seconds of side NAME in round I are T[NAME,I]; SIDES lists the sides of
# the group in their order.
declare -A T
SIDES=()

# The times of one side, and the archives a second they give.
show_side() {
  local name=$1 count=$2 i s=()
  for ((i = 0; i < rounds; i++)); do [ -z "${T[$name,$i]:-}" ] || s+=("${T[$name,$i]}"); done
  read -r lo mid hi < <(spread "${s[@]}")
  awk -v n="$name" -v lo="$lo" -v mid="$mid" -v hi="$hi" -v c="$count" -v r=${#s[@]} 'BEGIN {
    printf "  %-22s median %9.3f ms   (%.3f to %.3f; %d rounds)   %8.0f archives/s\n", n, mid * 1e3, lo * 1e3, hi * 1e3, r, c / mid }'
}

# ratio CASE A B OP TARGET: A's time over B's within each round both ran.
ratio() {
  local case=$1 a=$2 b=$3 op=$4 target=$5 i r=()
  for ((i = 0; i < rounds; i++)); do
    [[ -z ${T[$a,$i]:-} || -z ${T[$b,$i]:-} ]] || r+=("$(awk -v x="${T[$a,$i]}" -v y="${T[$b,$i]}" 'BEGIN { printf "%.9g", x / y }')")
  done
  read -r lo mid hi < <(spread "${r[@]}")
  verdict "$case" "$a / $b" "$mid" %.3f " x" "$op" "$target" \
    "$(printf '%d rounds, min %.3f median %.3f max %.3f' ${#r[@]} "$lo" "$mid" "$hi")"
}

# rate CASE SIDE COUNT OP TARGET: archives a second of SIDE, per round.
rate() {
  local case=$1 side=$2 count=$3 op=$4 target=$5 i r=()
  for ((i = 0; i < rounds; i++)); do
    [ -z "${T[$side,$i]:-}" ] || r+=("$(awk -v x="${T[$side,$i]}" -v c="$count" 'BEGIN { printf "%.9g", c / x }')")
  done
  read -r lo mid hi < <(spread "${r[@]}")
  verdict "$case" "$side archives/s" "$mid" %.0f " /s" "$op" "$target" \
    "$(printf '%d rounds, min %.0f median %.0f max %.0f' ${#r[@]} "$lo" "$mid" "$hi")"
}

# --- Runs --------------------------------------------------------------------

# timed IN STDOUT COMMAND...: one run in the emptied output directory; its
# seconds in SECONDS_TAKEN; its standard error kept for a failure, which
# ends the bench.
timed() {
  local in=$1 stdout=$2 ns rss rc
  shift 2
  rm -rf "$out"
  mkdir "$out"
  read -r ns rss rc < <(cd "$out" && "$work/tools/runone" "$in" "$stdout" "$@" 2>"$work/stderr")
  [ "$rc" = 0 ] || { cat "$work/stderr" >&2; echo "shelf: exit status $rc of $*" >&2; exit 1; }
  SECONDS_TAKEN=$(awk -v ns="$ns" 'BEGIN { printf "%.9f", ns / 1e9 }')
}

# made LINES ARCHIVES IMAGES WHO: the run's stdout has a line for each
# archive and the output directory the images of a run that did the work.
made() {
  local lines images
  lines=$(wc -l <"$1")
  images=$(find "$out" -name '*.D64' -type f | wc -l)
  [[ $lines == "$2" && $images == "$3" ]] ||
    { echo "shelf: $4 gave $lines lines for $2 archives and $images images of $3" >&2; exit 1; }
}

# same_images REF DIR: the images under DIR are those under REF, byte for
# byte (road.sh leaves fennik's copy and list and the members beside them).
same_images() {
  local f
  cmp -s <(cd "$1" && find . -name '*.D64' | sort) <(cd "$2" && find . -name '*.D64' | sort) || return 1
  while IFS= read -r f; do
    cmp -s "$1/$f" "$2/$f" || return 1
  done < <(cd "$1" && find . -name '*.D64')
}

# interleave COUNT IMAGES: every side of SIDES in each round, the order
# rotating; run_side NAME ROUND runs one (returns 1 to sit a round out).
interleave() {
  local count=$1 images=$2 i k n=${#SIDES[@]} name
  for ((i = 0; i < rounds; i++)); do
    for ((k = 0; k < n; k++)); do
      name=${SIDES[(i + k) % n]}
      run_side "$name" "$i" || continue
      made "$work/stdout" "$count" "$images" "$name"
      T[$name,$i]=$SECONDS_TAKEN
      rm -rf "$out"
    done
  done
}

# The floor's list from a run's lines "ARCHIVE: N files -> X_1.D64 ...": the
# number of images, a tab, the archive, in the order of the lines given.
floor_list() {
  awk 'match($0, /: [0-9]+ files? -> /) { n = split(substr($0, RSTART + RLENGTH), f, " ")
    printf "%d\t%s\n", n, substr($0, 1, RSTART - 1) }' "$1"
}

# --- Shelves -----------------------------------------------------------------

ARCHIVES=200
MEMBERS=20
PER_IMAGE=2 # members of 12,000 to 16,000 bytes: 48 to 63 blocks, 20 take two disks
NAMES=25
RSS_SMALL=10000
RSS_LARGE=100000

# The shelf of ARCHIVES archives of MEMBERS stored members each (lha's -z),
# random bytes of a seeded pool, in $work/shelf200.
make_shelf() {
  mkdir -p "$work/src" "$work/shelf200"
  (cd "$work/src" && perl -e '
    my ($archives, $members) = @ARGV;
    srand(1541);
    my $pool = pack("L*", map { int rand 4294967296 } 1 .. (1 << 20));
    for my $a (1 .. $archives) {
      my $dir = sprintf("S%03d", $a);
      mkdir $dir or die "$dir: $!";
      for my $m (1 .. $members) {
        my $n = 12000 + int rand 4001;
        open(my $f, ">", sprintf("%s/GAME %02d", $dir, $m)) or die "$!";
        print $f substr($pool, int rand(length($pool) - $n), $n);
        close $f or die "$!";
      }
    }' "$ARCHIVES" "$MEMBERS")
  local a dir
  for ((a = 1; a <= ARCHIVES; a++)); do
    printf -v dir 'S%03d' "$a"
    # shellcheck disable=SC2035  # the members are GAME 01 ...
    (cd "$work/src/$dir" && lha c0zq "$work/shelf200/$dir.LZH" * >/dev/null)
  done
  rm -rf "$work/src"
}

# names DIR COUNT SOURCE...: COUNT hard links in DIR, NAME_K.LZH, to the
# archives given in turn.
names() {
  local dir=$1 count=$2
  shift 2
  mkdir -p "$dir"
  perl -e '
    my ($dir, $count, @src) = @ARGV;
    my $per = int(($count + @src - 1) / @src);
    for my $i (0 .. $count - 1) {
      my $s = $src[$i % @src];
      my ($stem) = $s =~ m{([^/]*)\.LZH$};
      my $name = sprintf("%s/%s_%0*d.LZH", $dir, $stem, length($per), int($i / @src) + 1);
      link($s, $name) or die "$name: $!";
    }' "$dir" "$count" "$@"
}

# 100000 as 100,000.
thousands() {
  sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"
}

room() {
  local need=$1 free mem
  free=$(df -B1 --output=avail "$work" | tail -1)
  mem=$(($(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) * 1024))
  [ "$(stat -f -c %T "$work")" != tmpfs ] || ((free < mem)) || free=$mem
  ((free > need * 11 / 10))
}

# --- The groups ----------------------------------------------------------------

# 200 archives: road.sh against lzh2d64, each at -j 1 and -j JOBS.
shelf_200() {
  local case=shelf-200 archives
  echo
  echo "$case: $ARCHIVES archives of $MEMBERS stored members of 12,000 to 16,000 bytes ($PER_IMAGE images each);" \
    "road.sh -j 1 in $slow of $rounds rounds"
  archives=("$work"/shelf200/*.LZH)
  # The reference: road.sh's lines and images, checked by d64dir on the way.
  timed /dev/null "$work/road.lines" bash "$road" -j "$jobs" -- "${archives[@]}"
  made "$work/road.lines" "$ARCHIVES" $((ARCHIVES * PER_IMAGE)) road.sh
  sort "$work/road.lines" >"$work/road.sorted"
  floor_list "$work/road.sorted" >"$work/floor200.list"
  mv "$out" "$work/ref200"
  SIDES=("road.sh -j 1" "road.sh -j $jobs")
  if ((have_tool)); then
    timed /dev/null "$work/tool.lines" "$tool" -j "$jobs" -o "$out" "${archives[@]}"
    same_images "$work/ref200" "$out" || { echo "shelf: lzh2d64's images are not road.sh's" >&2; exit 1; }
    sort "$work/tool.lines" | cmp -s - "$work/road.sorted" || { echo "shelf: lzh2d64's lines are not road.sh's" >&2; exit 1; }
    SIDES+=("lzh2d64 -j 1" "lzh2d64 -j $jobs")
  fi
  SIDES+=("I/O floor")
  rm -rf "$work/ref200" "$out"
  run_side() {
    case $1 in
      "road.sh -j 1")
        (($2 < slow)) || return 1
        timed /dev/null "$work/stdout" bash "$road" -j 1 -- "${archives[@]}" ;;
      road.sh*) timed /dev/null "$work/stdout" bash "$road" -j "$jobs" -- "${archives[@]}" ;;
      "lzh2d64 -j 1") timed /dev/null "$work/stdout" "$tool" -j 1 -o "$out" "${archives[@]}" ;;
      lzh2d64*) timed /dev/null "$work/stdout" "$tool" -j "$jobs" -o "$out" "${archives[@]}" ;;
      "I/O floor")
        timed "$work/floor200.list" "$work/stdout" "$work/tools/shelffloor" "$out"
        cp "$work/floor200.list" "$work/stdout" ;;
    esac
  }
  interleave "$ARCHIVES" $((ARCHIVES * PER_IMAGE))
  for s in "${SIDES[@]}"; do show_side "$s" "$ARCHIVES"; done
  if ((have_tool)); then
    ratio $case "road.sh -j 1" "lzh2d64 -j 1" ">=" 50
    ratio $case "road.sh -j $jobs" "lzh2d64 -j $jobs" "" ""
    ratio $case "lzh2d64 -j 1" "I/O floor" "" ""
  else
    skipped $case "no lzh2d64 in $bin: road.sh alone"
  fi
  ratio $case "road.sh -j 1" "road.sh -j $jobs" "" ""
  ratio $case "road.sh -j 1" "I/O floor" "" ""
}

# 5,000 archives (the 200 under 25 names each): lzh2d64 at -j 1 and -j JOBS
# and the I/O floor.
shelf_5000() {
  local case=shelf-5000 count=$((ARCHIVES * NAMES)) images=$((ARCHIVES * NAMES * PER_IMAGE))
  echo
  echo "$case: $count archives (the $ARCHIVES under $NAMES names each), $images images ($((images * 683 * 256 / 1000000)) MB)"
  if ((!have_tool)); then
    skipped $case "no lzh2d64 in $bin"
    return
  fi
  if ! room $((2 * images * 683 * 256)); then
    skipped $case "no room for $((2 * images * 683 * 256 / 1000000)) MB in $work"
    return
  fi
  names "$work/shelf5000" "$count" "$work"/shelf200/*.LZH
  # Checked: the same files and lines at -j 1 and -j JOBS, and road.sh's
  # images for a few of the names.
  local sums=()
  for j in 1 "$jobs"; do
    timed /dev/null "$work/lines$j" "$tool" -j "$j" -o "$out" "$work/shelf5000"
    made "$work/lines$j" "$count" "$images" "lzh2d64 -j $j"
    sums+=("$(cd "$out" && find . -type f -print0 | sort -z | xargs -0 md5sum | md5sum)")
  done
  [ "${sums[0]}" = "${sums[1]}" ] || { echo "shelf: lzh2d64 -j 1 and -j $jobs made other files" >&2; exit 1; }
  cmp -s "$work/lines1" "$work/lines$jobs" || { echo "shelf: lzh2d64 -j 1 and -j $jobs printed other lines" >&2; exit 1; }
  local few=("$work"/shelf5000/S00[1-3]_*.LZH)
  mkdir "$work/road5000"
  (cd "$work/road5000" && bash "$road" -j "$jobs" -- "${few[@]}" >/dev/null)
  for a in "${few[@]}"; do
    a=${a##*/}
    same_images "$work/road5000/${a%.LZH}" "$out/${a%.LZH}" || { echo "shelf: lzh2d64's images of $a are not road.sh's" >&2; exit 1; }
  done
  rm -rf "$work/road5000" "$out"
  floor_list "$work/lines1" >"$work/floor5000.list"
  # The floor JOBS times at once, each on every JOBS-th archive: what the
  # machine's file system gives writers side by side.
  mkdir "$work/parts"
  awk -v jobs="$jobs" -v dir="$work/parts" '{ print >(dir "/" (NR % jobs)) }' "$work/floor5000.list"
  SIDES=("lzh2d64 -j 1" "lzh2d64 -j $jobs" "I/O floor" "I/O floor x $jobs")
  run_side() {
    case $1 in
      "lzh2d64 -j 1") timed /dev/null "$work/stdout" "$tool" -j 1 -o "$out" "$work/shelf5000" ;;
      lzh2d64*) timed /dev/null "$work/stdout" "$tool" -j "$jobs" -o "$out" "$work/shelf5000" ;;
      "I/O floor")
        timed "$work/floor5000.list" "$work/stdout" "$work/tools/shelffloor" "$out"
        cp "$work/floor5000.list" "$work/stdout" ;;
      "I/O floor x"*)
        # shellcheck disable=SC2016  # the inner shell's
        timed /dev/null "$work/stdout" bash -c 'for p in "$2"/*; do "$1" "$3" <"$p" & done; wait' - \
          "$work/tools/shelffloor" "$work/parts" "$out"
        cp "$work/floor5000.list" "$work/stdout" ;;
    esac
  }
  interleave "$count" "$images"
  for s in "${SIDES[@]}"; do show_side "$s" "$count"; done
  ratio $case "lzh2d64 -j 1" "lzh2d64 -j $jobs" ">=" "$(awk -v j="$jobs" 'BEGIN { print 0.7 * j }')"
  if (($(nproc) >= 15 && jobs >= 15)); then
    rate $case "lzh2d64 -j $jobs" "$count" ">=" 10000
  else
    rate $case "lzh2d64 -j $jobs" "$count" "" ""
  fi
  ratio $case "lzh2d64 -j 1" "I/O floor" "<=" 1.25
  ratio $case "lzh2d64 -j $jobs" "I/O floor x $jobs" "<=" 1.25
  ratio $case "I/O floor" "I/O floor x $jobs" "" ""
  rm -rf "$work/shelf5000" "$work/parts"
}

# Peak RSS at 10,000 and 100,000 small archives (hard links to four); each
# archive's directory is removed as soon as its line is out, so that the
# images never take more than a few megabytes.
shelf_rss() {
  local case=shelf-rss n kb=() paths=() k
  echo
  echo "$case: lzh2d64 -j $jobs's peak RSS on $(thousands $RSS_SMALL) and $(thousands $RSS_LARGE) archives of one to four small stored members"
  if ((!have_tool)); then
    skipped $case "no lzh2d64 in $bin"
    return
  fi
  mkdir -p "$work/src" "$work/tiny"
  for k in 1 2 3 4; do
    mkdir "$work/src/$k"
    for ((n = 1; n <= k; n++)); do head -c $((n * 300 + k)) /dev/urandom >"$work/src/$k/FILE $n"; done
    # shellcheck disable=SC2035  # the members are FILE 1 ...
    (cd "$work/src/$k" && lha c0zq "$work/tiny/T$k.LZH" * >/dev/null)
  done
  rm -rf "$work/src"
  mkfifo "$work/lines.fifo"
  for n in $RSS_SMALL $RSS_LARGE; do
    names "$work/rss$n" "$n" "$work"/tiny/T?.LZH
    # The bytes of the archives' paths from the directory, as the shelf holds them.
    paths+=("$(find "$work/rss$n" -name '*.LZH' -printf '%f\n' | awk '{ b += length($0) } END { print b }')")
    rm -rf "$out"
    mkdir "$out"
    (awk -v out="$out" -v count="$work/count" '{ d = $NF; sub(/_[0-9]+\.D64$/, "", d); printf "%s/%s%c", out, d, 0 }
      END { print NR >count }' <"$work/lines.fifo" | xargs -0 -r -n 512 rm -rf) &
    local deleter=$! ns rss rc
    read -r ns rss rc < <(cd "$out" && "$work/tools/runone" /dev/null "$work/lines.fifo" "$tool" -j "$jobs" -o "$out" "$work/rss$n" 2>"$work/stderr")
    wait $deleter
    [[ $rc == 0 && $(cat "$work/count") == "$n" ]] || { cat "$work/stderr" >&2; echo "shelf: lzh2d64 on $n archives: exit status $rc, $(cat "$work/count") lines" >&2; exit 1; }
    awk -v n="$n" -v kb="$rss" -v ns="$ns" 'BEGIN {
      printf "  %7d archives: peak RSS %.2f MB, %.3f s, %.0f archives/s\n", n, kb / 1024, ns / 1e9, n / (ns / 1e9) }'
    kb+=("$rss")
    rm -rf "$work/rss$n" "$out"
  done
  verdict $case "lzh2d64 at $(thousands $RSS_LARGE) archives peak RSS" "$(awk -v k="${kb[1]}" 'BEGIN { print k / 1024 }')" %.2f " MB" "<" 64 getrusage
  # Flat: what grows is an archive's path and a few words of its place on
  # the shelf.
  verdict $case "RSS growth an archive from $(thousands $RSS_SMALL)" \
    "$(awk -v a="${kb[0]}" -v b="${kb[1]}" -v n=$((RSS_LARGE - RSS_SMALL)) 'BEGIN { print (b - a) * 1024 / n }')" \
    %.0f " B" "" "" "getrusage"
  verdict $case "the same beyond the archive's path" \
    "$(awk -v a="${kb[0]}" -v b="${kb[1]}" -v pa="${paths[0]}" -v pb="${paths[1]}" -v n=$((RSS_LARGE - RSS_SMALL)) \
      'BEGIN { print ((b - a) * 1024 - (pb - pa)) / n }')" \
    %.0f " B" "<=" 120 "getrusage; paths of $(awk -v p="${paths[1]}" -v n=$RSS_LARGE 'BEGIN { printf "%.1f", p / n }') bytes"
}

for g in "${wanted[@]}"; do
  case $g in
    shelf-200 | shelf-5000) [ -d "$work/shelf200" ] || make_shelf ;;
  esac
  case $g in
    shelf-200) shelf_200 ;;
    shelf-5000) shelf_5000 ;;
    shelf-rss) shelf_rss ;;
  esac
done

echo
echo "Summary (programs: $bin; $rounds rounds, road.sh -j 1 in $slow)"
printf '%s\n' "${SUMMARY[@]}"
echo "  $MISSED of $TARGETS targets missed"
((MISSED == 0))
