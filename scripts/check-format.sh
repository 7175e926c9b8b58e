#!/usr/bin/env bash
# Checks that every C++ source and header of a tree is laid out as the tree's
# .clang-format says, with Debian 12's clang-format 14 (other versions lay some
# constructs out differently). Lists each file that differs and exits 1.
#
#   scripts/check-format.sh [ROOT]     (default: this repository)
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)

clang_format=
for c in clang-format-14 clang-format; do
  if command -v "$c" >/dev/null && "$c" --version | grep -q 'version 14\.'; then
    clang_format=$c
    break
  fi
done
if [ -z "$clang_format" ]; then
  echo "check-format: clang-format 14 is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi

# The files git knows of, and new ones not yet added (but not ignored ones, such
# as build/); every file under ROOT when it is not a git work tree.
files=()
if git -C "$root" rev-parse --show-toplevel 2>/dev/null | grep -qxF "$root"; then
  while IFS= read -r -d '' f; do
    [ -f "$root/$f" ] && files+=("$f")
  done < <(git -C "$root" ls-files -z --cached --others --exclude-standard -- \
    '*.cpp' '*.h' '*.hpp' '*.inl' '*.h.in')
else
  while IFS= read -r -d '' f; do
    files+=("${f#./}")
  done < <(cd "$root" && find . -path ./build -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.inl' -o -name '*.h.in' \) \
    -print0)
fi

# One run over every file; clang-format names each place that differs.
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files under $root" >&2
  exit 2
fi
log=$(cd "$root" && "$clang_format" --dry-run --Werror "${files[@]}" 2>&1) && status=0 || status=$?
if [ "$status" -ne 0 ]; then
  bad=$(printf '%s\n' "$log" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' |
    sort -u)
  if [ -z "$bad" ]; then
    printf '%s\n' "$log" >&2
    echo "check-format: clang-format failed (status $status)" >&2
    exit 2
  fi
  echo "check-format: $(printf '%s\n' "$bad" | wc -l) of ${#files[@]} files differ from" \
    ".clang-format (fix with: $clang_format -i FILE):" >&2
  printf '%s\n' "$bad" | sed 's/^/  /' >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format lays them out"
