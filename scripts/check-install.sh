#!/usr/bin/env bash
# Checks what a user gets from a build: `cmake --install` into a temporary
# prefix and the Debian package unpacked into a temporary root (dpkg -x, no
# container), each giving working programs and man pages; the man pages
# (and c64tools(7), the conventions they share) lint-free under mandoc and
# rendered by man without a complaint; d64dir's catalogues installed and
# found by the installed program; the bash completion of each program
# where bash-completion loads it; README's road and shelf run from the
# unpacked package alone, the scripts by their installed paths; the package
# clean under lintian --pedantic (no error, warning or pedantic tag).
# Usage: scripts/check-install.sh BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: check-install.sh BUILD_DIR}" && pwd)
# Every program of the set has its man page man/NAME.1.
tools=()
for page in "$src"/man/*.1; do tools+=("$(basename "$page" .1)"); done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

# A page renders under man without a complaint and shows its NAME section.
check_page() {
  local page=$1 err
  [ -f "$page" ] || fail "$page missing"
  err=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$tmp/page.txt") || fail "man -l $page failed: $err"
  [ -z "$err" ] || fail "man -l $page: $err"
  grep -q "^NAME" "$tmp/page.txt" || fail "man -l $page shows no NAME section"
}

# A tree with bin/, share/man/man1/ and share/man/man7/: each program answers
# --version with the project's version, each page renders, and
# bash-completion, given the tree's share/, loads the program's completion
# when it is first completed.
check_tree() {
  local root=$1
  for t in "${tools[@]}"; do
    [ -x "$root/bin/$t" ] || fail "$root/bin/$t missing"
    got=$("$root/bin/$t" --version </dev/null | tr -d '\r')
    [ "$got" = "$t $version" ] || fail "$t --version gave '$got', not '$t $version'"
    check_page "$root/share/man/man1/$t.1.gz"
    got=$(XDG_DATA_DIRS=$root/share BASH_COMPLETION_USER_DIR=$tmp/none bash --norc --noprofile -c \
      'source /usr/share/bash-completion/bash_completion && __load_completion "$1" && complete -p "$1"' bash "$t" 2>&1) || true
    [ "$got" = "complete -F _c64tools $t" ] || fail "bash-completion loads no completion of $t from $root/share: $got"
  done
  check_page "$root/share/man/man7/c64tools.7.gz"
  for f in make-example.sh road.sh; do
    [ -x "$root/share/doc/c64tools/examples/$f" ] || fail "$root/share/doc/c64tools/examples/$f missing or not executable"
  done
  # Each catalogue of po/ where gettext looks, and the program of the tree
  # speaks it (it finds the catalogues beside itself, wherever the tree is).
  for po in "$src"/po/*.po; do
    lang=$(basename "$po" .po)
    [ -f "$root/share/locale/$lang/LC_MESSAGES/c64tools.mo" ] || fail "$root lacks the $lang catalogue"
  done
  got=$(LC_ALL= LANG=C.UTF-8 LANGUAGE=de "$root/bin/d64dir" 2>&1 </dev/null || true)
  [[ $got == Aufruf:* ]] || fail "d64dir of $root under LANGUAGE=de said '$got'"
  got=$(LC_ALL= LANG=C.UTF-8 LANGUAGE= "$root/bin/d64dir" 2>&1 </dev/null || true)
  [[ $got == Usage:* ]] || fail "d64dir of $root in English said '$got'"
}

# The Nth fenced block (from 1) of README.md below the heading that begins
# with the text given.
readme_block() {
  awk -v heading="$1" -v n="$2" '
    index($0, heading) == 1 { on = 1; next }
    on && /^```/ { if (inside) { inside = 0; if (++k == n) exit } else inside = 1; next }
    on && inside && k == n - 1 { print }' "$src/README.md"
}

# Runs README's command lines ($1) in one shell in $2, with the package's
# /usr/ in the unpacked root and /tmp/road in the temporary directory, the
# programs of $3 (the unpacked package's by default) first on PATH; the
# output of line i goes to $2.out/i.
run_readme() {
  local commands=$1 dir=$2 bin=${3:-$tmp/root/usr/bin} line i=0
  [ -n "$commands" ] || fail "README.md shows no commands here"
  mkdir -p "$dir" "$dir.out"
  {
    echo "set -e"
    while IFS= read -r line; do
      i=$((i + 1))
      line=${line//\/tmp\/road/$tmp/road}
      line=${line//\/usr\//$tmp/root/usr/}
      printf '{\n%s\n} >%q 2>&1\n' "$line" "$dir.out/$i"
    done <<<"$commands"
  } >"$dir.bash"
  (cd "$dir" && HOME=$tmp/home LC_ALL=C.UTF-8 PATH="$bin:$PATH" bash "$dir.bash" </dev/null) ||
    fail "README's commands failed:$(printf '\n%s' "$commands")$(printf '\n'; cat "$(printf '%s\n' "$dir.out"/* | sort -V | tail -1)")"
}

# The output of README's command line that begins with $2, run by run_readme
# from the commands $1 in $3, without CRs.
readme_output() {
  local i
  i=$(grep -n -m 1 "^$2" <<<"$1" | cut -d: -f1)
  [ -n "$i" ] || fail "README's commands hold no line that begins with $2"
  tr -d '\r' <"$3.out/$i"
}

# A program's output ($2) is what README shows ($3), but for blanks at the
# ends of lines (the listing's, as the 1541 sends it) and empty lines at the
# end.
same_as_readme() {
  local got expected
  # shellcheck disable=SC2001  # every line's end, not the text's
  got=$(sed 's/ *$//' <<<"$2")
  # shellcheck disable=SC2001
  expected=$(sed 's/ *$//' <<<"$3")
  [ "$got" = "$expected" ] || fail "$1 prints otherwise than README shows:$(diff <(echo "$expected") <(echo "$got"))"
}

# Every message of mandoc's lint counts, down to style, but for the pages of
# the set itself that are not installed yet.
lint=$(mandoc -Tlint "$src"/man/*.1 "$src"/man/c64tools.7 2>&1 | grep -v -e 'referenced manual not found' -e 'mandoc\.db' || true)
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"

# README's build from source, as it stands but for the package line (the
# packages are there: the test roads_readme holds them against
# install-deps.sh), configured, built and installed into ~/.local of a
# temporary home, from the source tree into a build directory of its own.
from_source=$(readme_block "### From source" 1 | grep -v '^sudo apt-get install ')
from_source=${from_source//build\/tools/$tmp/tools}
(cd "$src" && HOME=$tmp/home bash -euc "$from_source" >"$tmp/from-source.log" 2>&1) ||
  fail "README's build from source failed:$(printf '\n'; tail -20 "$tmp/from-source.log")"
# A plain build such as README's turns no warning into an error.
grep -q '^C64_WERROR:BOOL=OFF$' "$tmp/tools/CMakeCache.txt" || fail "README's build treats warnings as errors"
! grep -rq -e '-Werror' --include=flags.make "$tmp/tools" || fail "README's build compiles with -Werror"
check_tree "$tmp/home/.local"
# man finds the pages of a prefix by name, as a user's MANPATH would.
man -M "$tmp/home/.local/share/man" -w kestro >/dev/null || fail "man -M finds no kestro page"
man -M "$tmp/home/.local/share/man" -w c64tools >/dev/null || fail "man -M finds no c64tools page"

out=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" 2>&1) || fail "cpack: $out"
deb=$(ls "$tmp"/pkg/*.deb)
# The release build links the C++ runtime in: the package needs libc, and
# liblhasa for lzh2d64, alone.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | sort | paste -sd ' ')
grep -qw libc6 <<<"$names" || fail "$deb depends on '$depends', not on libc6"
grep -qw liblhasa0 <<<"$names" || fail "$deb depends on '$depends', not on liblhasa0"
if grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
  [ "$names" = "libc6 liblhasa0" ] || fail "$deb depends on '$depends', more than libc6 and liblhasa0"
fi
listing=$(dpkg-deb -c "$deb")
for t in "${tools[@]}"; do
  for f in "./usr/bin/$t" "./usr/share/man/man1/$t.1.gz"; do
    grep -q " $f\$" <<<"$listing" || fail "$deb lacks $f"
  done
done
grep -q " ./usr/share/man/man7/c64tools.7.gz\$" <<<"$listing" || fail "$deb lacks c64tools.7.gz"
grep -q " ./usr/share/locale/de/LC_MESSAGES/c64tools.mo\$" <<<"$listing" || fail "$deb lacks the German catalogue"
dpkg -x "$deb" "$tmp/root"
check_tree "$tmp/root/usr"

# README's road from the package alone: the example archive, fennik,
# lhasa, kestro and d64dir print what README shows. Then the same from the
# install into ~/.local, its scripts where README says they lie.
road=$(readme_block "## The road" 1)
run_readme "$road" "$tmp/readme"
same_as_readme fennik "$(readme_output "$road" "fennik " "$tmp/readme")" "$(readme_block "## The road" 2)"
same_as_readme d64dir "$(readme_output "$road" "d64dir " "$tmp/readme")" "$(readme_block "## The road" 3)"
prefix_examples=$(grep -o 'examples=~/.local/share/doc/c64tools/examples' "$src/README.md" | head -1)
[ -n "$prefix_examples" ] || fail "README names no place of the road's scripts after the install into ~/.local"
rm -rf "$tmp/road"
road_local=$(sed "1s|^examples=[^ ]*|$prefix_examples|" <<<"$road")
run_readme "$road_local" "$tmp/readme-local" "$tmp/home/.local/bin"
same_as_readme "d64dir of ~/.local" "$(readme_output "$road_local" "d64dir " "$tmp/readme-local")" "$(readme_block "## The road" 3)"

# README's shelf, lzh2d64 on two copies of the example archive in ~/shelf;
# and road.sh, by its installed path, on the same.
mkdir -p "$tmp/home/shelf"
cp "$tmp/road/GAMES.LZH" "$tmp/home/shelf/GAMES.LZH"
cp "$tmp/road/GAMES.LZH" "$tmp/home/shelf/DEMOS.LZH"
shelf=$(readme_block "### A whole shelf" 1)
run_readme "$shelf" "$tmp/shelf"
# Standard error's summary aside.
got=$(readme_output "$shelf" "lzh2d64 " "$tmp/shelf" | grep -v '^lzh2d64: ')
expected="$tmp/home/shelf/DEMOS.LZH: 4 files -> DEMOS_1.D64
$tmp/home/shelf/GAMES.LZH: 4 files -> GAMES_1.D64"
[ "$got" = "$expected" ] || fail "README's shelf printed: $got"
road_line="/usr/share/doc/c64tools/examples/road.sh -j 8 -u $tmp/home/shelf/*.LZH"
run_readme "$road_line" "$tmp/road-shelf"
got=$(readme_output "$road_line" "/usr/share/doc/c64tools/examples/road.sh " "$tmp/road-shelf" | sort)
[ "$got" = "$expected" ] || fail "road.sh on README's shelf printed: $got"

tags=$(lintian --pedantic --tag-display-limit 0 "$deb" 2>&1 | grep -E '^[EWP]: ' || true)
[ -z "$tags" ] || fail "lintian: $tags"
echo "check-install: $(basename "$deb") and the prefix install are sound"
