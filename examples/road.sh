#!/usr/bin/env bash
# The road for a whole shelf of LHA archives: each archive goes through
# fennik, lhasa and kestro, several archives at once, and d64dir checks every
# image made; its images, fennik's copy and list go into a directory of its
# own (fennik's: GAMES/ for GAMES.LZH, in the current directory). The tools
# work in a temporary directory beside it, and only an archive that went
# through has its files moved in, one by one: a failure leaves the directory
# as it was, and the other files there are never touched. Archives of every
# header level go through, such as those of Linux's `lha a` (level 2):
#
#   lha aq L2.LZH HELLO 'GIANA SISTERS' && road.sh L2.LZH   # L2.LZH: 2 files -> L2_1.D64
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
# exit status 1 (2 for a wrong command line). The lines are in the user's
# language where the set has a catalogue for it (gettext-base's gettext and
# ngettext; English without them).
set -uo pipefail

# The set's catalogues (text domain c64tools), found as its programs find
# theirs: beside this script as installed (share/doc/c64tools/examples, the
# catalogues in share/locale), else beside the kestro on PATH (bin, the
# catalogues in share/locale: an install or a build tree).
export TEXTDOMAIN=c64tools
if [ "${1:-}" != --one ]; then
  for dir in "$(dirname "${BASH_SOURCE[0]}")/../../../locale" "$(dirname "$(command -v kestro || echo .)")/../share/locale"; do
    for mo in "$dir"/*/LC_MESSAGES/c64tools.mo; do
      if [ -f "$mo" ]; then
        TEXTDOMAINDIR=$(cd "$dir" && pwd) && export TEXTDOMAINDIR
        break 2
      fi
    done
  done
fi
if ! command -v gettext >/dev/null || ! command -v ngettext >/dev/null; then
  gettext() { printf '%s' "$1"; }
  ngettext() { if [ "$3" = 1 ]; then printf '%s' "$1"; else printf '%s' "$2"; fi; }
fi

# The form $1 with each {N} replaced by the (N+1)th argument after it, in
# REPLY; a placeholder without an argument stays as it is.
fill() {
  local form=$1 out="" head i
  shift
  while [[ $form == *\{[0-9]\}* ]]; do
    head=${form%%\{[0-9]\}*}
    i=${form:${#head}+1:1}
    if [ "$i" -lt $# ]; then
      out+=$head${*:i+1:1}
    else
      out+="$head{$i}"
    fi
    form=${form:${#head}+3}
  done
  REPLY=$out$form
}

# The message $1 in the user's language, filled with the arguments after it,
# in REPLY; sayn: the form of $1 (one) or $2 (more) for the count $3.
say() {
  local form
  form=$(gettext "$1")
  shift
  fill "$form" "$@"
}
sayn() {
  local form
  form=$(ngettext "$1" "$2" "$3")
  shift 3
  fill "$form" "$@"
}

# A member larger than this fits on no disk: 664 blocks of 254 bytes.
MAX_MEMBER=$((664 * 254))

# The entry of directory $1 that the tools take for the name $2, joined to
# $1, in REPLY: the name as written when it is there, else the first entry
# in byte order that equals it without regard to the case of A to Z, else
# the name as written (one still to be made).
entry() {
  local LC_ALL=C IFS="" dir=$1 name=$2 pattern="" c i
  local -a found=()
  REPLY=$dir/$name
  [[ $name != . && $name != .. && ! -e $REPLY && ! -L $REPLY ]] || return 0
  for ((i = 0; i < ${#name}; i++)); do
    c=${name:i:1}
    # A letter in either case; a character special to the glob escaped; any
    # other as it is (an escaped blank would match nothing).
    if [[ $c == [A-Za-z] ]]; then
      pattern+="[${c^}${c,}]"
    elif [[ $c == [][*?\\] ]]; then
      pattern+="\\$c"
    else
      pattern+=$c
    fi
  done
  # Unquoted for the glob; IFS is empty, so a line feed in it stays.
  shopt -s nullglob
  # shellcheck disable=SC2206
  found=("$dir"/$pattern)
  shopt -u nullglob
  [ ${#found[@]} -eq 0 ] || REPLY=${found[0]}
}

# kestro's name for a folder or list: a to z upper-cased, in REPLY.
upper() {
  local LC_ALL=C
  REPLY=${1^^}
}

# lhasa's verbose listing, a line for each member: level, packed size, size,
# method and name, parted by tabs. Each member has its name on one line (lhasa
# shows a control character as "?") and its columns on the next; the line
# ends with the stamp's 12 characters and the level in brackets, the method
# and CRC stand in front of them at their widths, the sizes behind the first
# 23 characters. Nothing when the listing is not of that form.
# shellcheck disable=SC2016  # the awk programs are awk's, not the shell's
LIST_MEMBERS='
  NR > 2 { line[++n] = $0 }
  END {
    if (n < 2 || n % 2 || line[n] !~ /^ Total /) exit 1
    for (i = 1; i < n - 1; i += 2) {
      d = line[i + 1]
      if (!match(d, /\[[0-9]+\]$/) || RSTART < 71) exit 1
      level = substr(d, RSTART + 1, RLENGTH - 2)
      rest = substr(d, 1, RSTART - 15)
      method = substr(rest, length(rest) - 9, 5)
      if (split(substr(rest, 24, length(rest) - 34), f, " ") != 3 || f[1] f[2] !~ /^[0-9]+$/) exit 1
      out = out level "\t" f[1] "\t" f[2] "\t" method "\t" line[i] "\n"
    }
    printf "%s", out
  }'

# fennik's list: a line "name","number" CR LF for each member it renamed,
# numbered from 1 (a name may hold a line feed). Its number of lines, or
# "bad" when a line is not of that form.
# shellcheck disable=SC2016
COUNT_LIST='
  BEGIN { RS = "\r\n" }
  { tail = "\",\"" NR "\"" }
  length($0) < length(tail) + 1 || substr($0, 1, 1) != "\"" ||
  substr($0, length($0) - length(tail) + 1) != tail { bad = 1 }
  END { print bad ? "bad" : NR }'

# The images of kestro's lines `Erzeuge Diskfile "NAME"` CR LF, each ended by
# a NUL (a name may hold a line feed).
# shellcheck disable=SC2016
IMAGES_MADE='
  BEGIN { RS = "\r\n" }
  /^Erzeuge Diskfile "/ && /"$/ { printf "%s%c", substr($0, 19, length($0) - 19), 0 }'

# The host path of the DOS path $1 as the tools find it (a drive dropped,
# "\" or "/" between names, each name as `entry` takes it), in REPLY.
resolve() {
  local p=$1 at part
  [[ $p != [A-Za-z]:* ]] || p=${p:2}
  at=.
  [[ $p != [/\\]* ]] || at=""
  while [ -n "$p" ]; do
    part=${p%%[/\\]*}
    p=${p:${#part}+1}
    [ -z "$part" ] || { entry "$at" "$part"; at=$REPLY; }
  done
  REPLY=${at:-/}
}

# lhasa's lines, each as it ends: what a line's carriage returns wrote over
# (its progress) left out.
# shellcheck disable=SC2016
LHASA_LINES='
  { n = split($0, part, "\r"); while (n > 1 && part[n] ~ /^ *$/) n--; line = part[n]; sub(/ +$/, "", line); print line }'

# One archive; run by xargs as `road.sh --one ARCHIVE`. The tools work in a
# new directory of its own beside the target (the directory fennik would
# write into here); only when the archive has gone through are its files,
# the copy, the list and the images, moved into the target one by one, under
# the names the tools would have given them there. A failure leaves the
# target as it was, the user's files there always.
one() {
  local archive=$1 base stem out="" listing n m
  # fennik's directory: the name behind a drive and path, up to its first ".".
  base=${archive##*[/\\:]}
  stem=${base%%.*}
  # The archive as fennik finds it from the directory it works in, one
  # below this one (a drive, which the tools drop, dropped first); the
  # directory kestro is given there (a name that begins with "-" would be
  # an option to it).
  local path=$archive dir=./$stem
  [[ $path != [A-Za-z]:* ]] || path=${path:2}
  [[ $path == [/\\]* ]] || path=../$path
  # The archive fails with the message $1 filled with the rest (failed_n:
  # the form of $1 or $2 for the count $3), and the transcript in $out.
  failed() {
    say "$@"
    printf 'road: %s: %s\n%s\n' "$archive" "$REPLY" "$out" >&2
    printf '%s\0' "$archive" >>"$ROAD_FAILED"
    exit 1
  }
  failed_n() {
    sayn "$@"
    failed "$REPLY"
  }

  # The target, and the list and copy there, as the tools' file system
  # finds names in any letter case; where kestro would read another
  # directory or list than fennik would write (two names that differ only
  # in case, both there), the archive fails before anything is made.
  local home list copy
  entry . "$stem"; home=$REPLY
  entry "$home" "$stem.lst"; list=$REPLY
  entry "$home" "$base"; copy=$REPLY
  upper "$stem"
  entry . "$REPLY"
  [ "$REPLY" = "$home" ] || [ ! -e "$REPLY" ] || [ ! -e "$home" ] ||
    failed "kestro would read the directory {0}, fennik wrote into {1}" "${REPLY#./}" "${home#./}"
  upper "$stem"
  entry "$home" "$REPLY.LST"
  [ "$REPLY" = "$list" ] || [ ! -e "$REPLY" ] || [ ! -e "$list" ] ||
    failed "kestro would read the list {0}, fennik wrote {1}" "${REPLY#./}" "${list#./}"
  # fennik refuses to write its copy over the archive it reads.
  resolve "$archive"
  ! [ "$copy" -ef "$REPLY" ] || failed "{0} in {1} is the archive itself" "${copy##*/}" "${home#./}"

  # The directory to work in, removed at the end whatever the end.
  trap '[ -z "$WORK" ] || rm -rf -- "$WORK"' EXIT
  out=$(mktemp -d ./.road.XXXXXX 2>&1) || failed "no directory to work in can be made beside {0}" "${home#./}"
  WORK=$PWD/${out#./}
  cd "$WORK" || failed "no directory to work in can be made beside {0}" "${home#./}"

  out=$(fennik "$path" </dev/null 2>&1) || failed "fennik ended with status {0}" $?
  # fennik's directory, copy and list here.
  local wdir wcopy wlist
  entry . "$stem"; wdir=$REPLY
  entry "$wdir" "$base"; wcopy=$REPLY
  entry "$wdir" "$stem.lst"; wlist=$REPLY

  n=$(LC_ALL=C awk "$COUNT_LIST" 2>/dev/null <"$wlist") || n=0
  [ "$n" != bad ] || failed "a member's name holds CR LF: fennik's list does not read back a line for each member"
  listing=$(lhasa vv "$wcopy" 2>&1) || {
    out=$listing
    failed "lhasa cannot list it"
  }
  local rows members=()
  rows=$(LC_ALL=C awk "$LIST_MEMBERS" <<<"$listing") || {
    out=$listing
    failed "lhasa's listing of it is not of the form known"
  }
  [ -z "$rows" ] || mapfile -t members <<<"$rows"
  m=${#members[@]}

  # Refused from the listing, before anything is unpacked.
  local k level packed size method name
  for ((k = 1; k <= m; k++)); do
    IFS=$'\t' read -r level packed size method name <<<"${members[k - 1]}"
    [ "$size" -le "$MAX_MEMBER" ] || failed "member {0} unpacks to {1} bytes, more than a disk holds ({2})" "$k" "$size" "$MAX_MEMBER"
  done

  # fennik names only the members of the methods it knows whose headers it
  # can check; any other would be missing from the images without a word.
  [ "$n" -ge "$m" ] || failed "fennik renamed {0} of {1} members; the others would be left out" "$n" "$m"
  [ "$n" -gt 0 ] || failed "no member to put on a disk (is it an LHA archive?)"
  [ "$n" -eq "$m" ] || failed_n "fennik renamed {0} member, lhasa finds {1}: the others lie where lhasa does not read" \
    "fennik renamed {0} members, lhasa finds {1}: the others lie where lhasa does not read" "$n" "$n" "$m"
  # What lhasa unpacks as "k" is what fennik renamed to k: member k of the
  # copy has that name and a method fennik renames, and starts where member
  # k - 1 ends. Where that is the copy's own bytes say: the header's level
  # (byte 20, as lhasa reads it) and size (byte 0 plus the size and checksum
  # bytes, at level 2 bytes 0 and 1) and the packed size (bytes 7 to 10,
  # which at level 1 count the extended headers too). A member fennik
  # renamed where lhasa does not read takes 25 bytes or more; fewer behind
  # the last (an end mark) hide none, and neither does padding of zeros and
  # Ctrl-Z (what a transfer in 128-byte blocks adds), which holds no
  # header's method.
  local end=0 h
  for ((k = 1; k <= n; k++)); do
    IFS=$'\t' read -r level packed size method name <<<"${members[k - 1]}"
    [[ $name == "$k" && ($method == -lh[0-7]- || $method == -lz[s45]-) ]] ||
      failed "member {0} as lhasa reads it is not the one fennik renamed to {0}" "$k"
    read -r -a h < <(od -An -v -tu1 -w21 -j "$end" -N 21 "$wcopy")
    [[ ${#h[@]} -eq 21 && ${h[20]} == "$level" ]] ||
      failed "member {0} as lhasa reads it is not the one fennik renamed to {0}" "$k"
    local header=$((2 + h[0])) skip=$((h[7] | h[8] << 8 | h[9] << 16 | h[10] << 24))
    [ "$level" != 2 ] || header=$((h[0] | h[1] << 8))
    [ "$skip" -eq "$packed" ] || { [ "$level" = 1 ] && [ "$skip" -ge "$packed" ]; } ||
      failed "member {0} as lhasa reads it is not the one fennik renamed to {0}" "$k"
    end=$((end + header + skip))
  done
  size=$(wc -c <"$wcopy")
  [ $((size - end)) -lt 25 ] || [ "$(tail -c +$((end + 1)) "$wcopy" | tr -d '\000\032' | wc -c)" -eq 0 ] ||
    failed "{0} bytes of fennik's copy are in no member lhasa reads: room for members it renamed that lhasa would not unpack" $((size - end))

  # lhasa's own lines tell which member failed and how.
  out=$(cd "$wdir" && lhasa xf "./${wcopy##*/}" $(seq "$n") 2>&1) || {
    k=$?
    out=$(LC_ALL=C awk "$LHASA_LINES" <<<"$out")
    failed "lhasa ended with status {0}" $k
  }
  # Not a pipe into kestro: one that asks nothing may end before it is
  # written, and the writer's SIGPIPE is no failure of the road.
  out=$(kestro "$dir" < <(printf '%s' "$ROAD_KEYS") 2>&1) || failed "kestro ended with status {0}" $?
  # The images this run made, as kestro announced them.
  local images=() names=()
  mapfile -d '' images < <(LC_ALL=C awk "$IMAGES_MADE" <<<"$out")
  for k in "${images[@]}"; do names+=("${k##*[\\/]}"); done
  # The verdict alone: notes (what is legal but unusual) are no failure.
  out=$(d64dir -q "${images[@]}" 2>&1) || failed "d64dir finds a fault in {0}" "${names[*]}"

  # Into the target, from the directory the run began in: the images, the
  # list, the copy, each under the name the tools would have written there
  # (an older image beyond a shorter new set stays, as kestro leaves it).
  # No name may be a directory's.
  cd .. || failed "{0} cannot be moved into {1}" "${names[0]}" "${home#./}"
  local from=() to=() here=${WORK##*/}/${wdir#./}
  for k in "${names[@]}"; do
    entry "$home" "$k"
    from+=("$here/$k") to+=("$REPLY")
  done
  from+=("$here/${wlist##*/}" "$here/${wcopy##*/}") to+=("$list" "$copy")
  out=""
  for k in "${to[@]}"; do
    [ -L "$k" ] || [ ! -d "$k" ] || failed "{0} is a directory" "${k#./}"
  done
  [ -d "$home" ] || out=$(mkdir -- "${home#./}" 2>&1) || failed "the directory {0} cannot be made" "${home#./}"
  for ((k = 0; k < ${#to[@]}; k++)); do
    out=$(mv -f -T -- "${from[k]}" "${to[k]}" 2>&1) || failed "{0} cannot be moved into {1}" "${to[k]##*/}" "${home#./}"
  done
  sayn "{0}: {1} file -> {2}" "{0}: {1} files -> {2}" "$n" "$archive" "$n" "${names[*]}"
  printf '%s\n' "$REPLY"
}

if [ "${1:-}" = --one ]; then
  WORK=""
  one "$2"
  exit 0
fi

usage() {
  say "usage: road.sh [-j JOBS] [-u] ARCHIVE..."
  echo "$REPLY" >&2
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
  command -v "$tool" >/dev/null || {
    say "{0} not found on PATH" "$tool"
    echo "road: $REPLY" >&2
    exit 1
  }
done

# Two archives with one directory would write into each other's files:
# refuse them before anything is made. The directory is the one fennik
# derives, letter case not counted (kestro's upper-case name stands for it).
clashes() {
  local LC_ALL=C a b key
  local -a dirs=()
  local -A archives=() count=()
  for a in "$@"; do
    b=${a##*[/\\:]}
    key=${b%%.*}
    key=${key^^}
    # fennik refuses an archive that gives no directory.
    [ -n "$key" ] || continue
    [ -n "${archives[$key]+1}" ] || dirs+=("$key")
    archives[$key]+=${archives[$key]+, }$a
    count[$key]+=.
  done
  for key in "${dirs[@]}"; do
    [ ${#count[$key]} -eq 1 ] || {
      say "one directory {0} for {1}" "$key" "${archives[$key]}"
      printf 'road: %s\n' "$REPLY"
    }
  done
}
clash=$(clashes "$@")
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
  say "stopped early (xargs ended with status {0})" "$status"
  echo "road: $REPLY" >&2
  exit 1
fi
if [ -s "$ROAD_FAILED" ]; then
  say "failed:"
  printf 'road: %s' "$REPLY" >&2
  xargs -0 printf ' %s' <"$ROAD_FAILED" >&2
  echo >&2
  exit 1
fi
