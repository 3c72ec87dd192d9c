#!/usr/bin/env bash
# Formats every C++ file git tracks with the tree's .clang-format (`--fix`), or lists those that differ and fails.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
fix=0
[ "${2:-}" = "--fix" ] && fix=1
mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp')
if [ "$fix" -eq 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" clang-format -i
  exit 0
fi
differ=()
for f in "${files[@]}"; do
  clang-format "$f" | cmp -s - "$f" || differ+=("$f")
done
if [ ${#differ[@]} -gt 0 ]; then
  printf 'not formatted (make format): %s\n' "${differ[@]}"
  exit 1
fi
echo "all ${#files[@]} C++ files match .clang-format"
