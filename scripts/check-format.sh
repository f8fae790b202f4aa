#!/usr/bin/env bash
# Lists the C++ sources (*.cc, *.h) whose layout is not the one .clang-format
# gives them: exit status 1 when there is one. Without clang-format the check
# is skipped (77), and fails in CI. clang-format -i FILE lays a file out.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "clang-format is not installed"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
differ=()
while IFS= read -r -d '' f; do
  "$format" --style=file "$f" | cmp -s - "$f" || differ+=("${f#./}")
done < <(find . \( -path ./build -o -path ./.git \) -prune -o -type f \( -name '*.cc' -o -name '*.h' \) -print0 | sort -z)
if [ ${#differ[@]} -gt 0 ]; then
  echo "laid out otherwise than .clang-format says (${#differ[@]} files):"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
