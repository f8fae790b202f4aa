#!/usr/bin/env bash
# Checks what a user gets from a build: `cmake --install` into a temporary
# prefix and the Debian package unpacked into a temporary root (dpkg -x, no
# container), each giving working programs and man pages; the man pages
# (and c64tools(7), the conventions they share) lint-free under mandoc and
# rendered by man without a complaint; d64dir's catalogues installed and
# found by the installed program; the package clean under lintian (no
# error, no warning).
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
# --version with the project's version, each page renders.
check_tree() {
  local root=$1
  for t in "${tools[@]}"; do
    [ -x "$root/bin/$t" ] || fail "$root/bin/$t missing"
    got=$("$root/bin/$t" --version </dev/null | tr -d '\r')
    [ "$got" = "$t $version" ] || fail "$t --version gave '$got', not '$t $version'"
    check_page "$root/share/man/man1/$t.1.gz"
  done
  check_page "$root/share/man/man7/c64tools.7.gz"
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

# Every message of mandoc's lint counts, down to style, but for the pages of
# the set itself that are not installed yet.
lint=$(mandoc -Tlint "$src"/man/*.1 "$src"/man/c64tools.7 2>&1 | grep -v -e 'referenced manual not found' -e 'mandoc\.db' || true)
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"

out=$(cmake --install "$build" --prefix "$tmp/prefix" 2>&1) || fail "cmake --install: $out"
check_tree "$tmp/prefix"
# man finds the pages of a prefix by name, as a user's MANPATH would.
man -M "$tmp/prefix/share/man" -w kestro >/dev/null || fail "man -M finds no kestro page"
man -M "$tmp/prefix/share/man" -w c64tools >/dev/null || fail "man -M finds no c64tools page"

out=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" 2>&1) || fail "cpack: $out"
deb=$(ls "$tmp"/pkg/*.deb)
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

tags=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep -E '^[EW]: ' || true)
[ -z "$tags" ] || fail "lintian: $tags"
echo "check-install: $(basename "$deb") and the prefix install are sound"
