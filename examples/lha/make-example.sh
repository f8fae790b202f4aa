#!/usr/bin/env bash
# Makes GAMES.LZH, a small level-0 LHA archive whose members carry CBM file
# names, in the given directory (the current one by default). The members
# are written here byte by byte; the archive is packed by jlha-utils' lha.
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

# MEGA DEMO: machine code area at $1000, long enough for several blocks and
# regular enough to be packed with -lh5-.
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

rm -f "$out/GAMES.LZH"
lha c0q "$out/GAMES.LZH" GAME 'MEGA DEMO' INTRO 'HIGHSCORE,S'
echo "$out/GAMES.LZH"
