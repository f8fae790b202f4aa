#!/usr/bin/env bash
# Makes GAMES.LZH, a small level-0 LHA archive whose members carry CBM file
# names, in the given directory (the current one by default). The members
# and the archive are written here byte by byte, by bash and coreutils: the
# members are stored (-lh0-) under a fixed time stamp, so the archive is the
# same on every run.
set -euo pipefail
mkdir -p "${1:-.}"
out=$(cd "${1:-.}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# GAME: a BASIC program at $0801, 10 PRINT "FENNIK SAYS HI".
{
  printf '\x01\x08'                  # load address
  printf '\x18\x08\x0a\x00'          # link to $0818, line 10
  printf '\x99 "FENNIK SAYS HI"\x00'  # PRINT "..."
  printf '\x00\x00'                  # end of program
} > GAME

# MEGA DEMO: machine code area at $1000, long enough for several blocks.
{
  printf '\x00\x10'
  for i in $(seq 0 799); do printf '\xa9%b\x8d\x20\xd0' "\\x$(printf %02x $((i % 256)))"; done
} > 'MEGA DEMO'

# INTRO: a single block.
{
  printf '\x00\xc0'
  for i in $(seq 1 50); do printf 'INTRO!'; done
} > INTRO

# HIGHSCORE,S: the comma gives the entry of the name list the type SEQ.
printf 'ANNA  9000\rBERT  8000\rCARL  7000\r' > 'HIGHSCORE,S'

# The CRC of a member's data: CRC-16 with the reflected polynomial 0xA001,
# starting at 0, as LHA keeps it; by a table of the 256 byte values.
crc_table=()
for ((i = 0; i < 256; i++)); do
  c=$i
  for ((k = 0; k < 8; k++)); do c=$((c & 1 ? (c >> 1) ^ 0xA001 : c >> 1)); done
  crc_table[i]=$c
done
crc16() {
  local crc=0 b
  for b in $(od -An -v -tu1 -- "$1"); do crc=$(((crc >> 8) ^ crc_table[(crc ^ b) & 255])); done
  echo "$crc"
}

# The bytes of a number, low byte first: le VALUE COUNT, appended to header.
le() {
  local i
  for ((i = 0; i < $2; i++)); do header+=($(($1 >> 8 * i & 255))); done
}

# One level-0 member: its header and the data behind it. The header's first
# two bytes are its length from the third byte on and the sum of those bytes.
member() {
  local name=$1 size sum=0 b
  size=$(wc -c <"$name")
  header=(45 108 104 48 45)                   # the method, -lh0-: stored
  le "$size" 4                                # packed size
  le "$size" 4                                # original size
  le $((12 << 11)) 2                          # MS-DOS time: 12:00:00
  le $(((2000 - 1980) << 9 | 1 << 5 | 1)) 2   # MS-DOS date: 1 Jan 2000
  header+=(32 0 ${#name})                     # attribute (archive), level 0, name length
  for b in $(printf %s "$name" | od -An -v -tu1); do header+=("$b"); done
  le "$(crc16 "$name")" 2                     # the data's CRC
  for b in "${header[@]}"; do sum=$((sum + b)); done
  header=(${#header[@]} $((sum & 255)) "${header[@]}")
  # The numbers as octal escapes, which printf then writes as bytes.
  # shellcheck disable=SC2059
  printf "$(printf '\\%03o' "${header[@]}")"
  cat -- "$name"
}

{
  for name in GAME 'MEGA DEMO' INTRO 'HIGHSCORE,S'; do member "$name"; done
  printf '\0'   # the end of the archive
} >"$out/GAMES.LZH"
echo "$out/GAMES.LZH"
