#!/usr/bin/env bash
# Runs every test once. A failing test fails the suite, except the desktop-matrix setups, whose window managers'
# own start-up is out of our hands: each of those gets one more run, and is named here when it needed it.
set -uo pipefail
preset=${1:-debug}
build=build/$preset
started=$(date +%s)

ctest --preset "$preset"
status=$?

failed_log=$build/Testing/Temporary/LastTestsFailed.log
# Every test ctest knows, for the count at the end.
total=$(ctest --preset "$preset" -N 2>/dev/null | sed -n 's/^Total Tests: *\([0-9]*\).*/\1/p')
total=${total:-0}
failed=()
if [ "$status" -ne 0 ] && [ -f "$failed_log" ]; then
  mapfile -t failed < <(cut -d: -f2- "$failed_log")
fi

rerun=()
others=()
for name in "${failed[@]}"; do
  case "$name" in
    DesktopMatrixX11Test.*) rerun+=("$name") ;;
    *) others+=("$name") ;;
  esac
done

still=("${others[@]}")
if [ "$status" -ne 0 ] && [ ${#failed[@]} -eq 0 ]; then
  still+=("(ctest failed without naming a test)")
fi
for name in "${rerun[@]}"; do
  echo "make test: $name failed; its one more run:"
  # The name as an exact regular expression: it holds dots.
  if ctest --preset "$preset" -R "^$(printf '%s' "$name" | sed 's/[.[\*^$()+?{|]/\\&/g')\$"; then
    echo "make test: $name needed a second run"
  else
    still+=("$name")
  fi
done

elapsed=$(( $(date +%s) - started ))
echo
if [ ${#rerun[@]} -gt 0 ]; then
  echo "make test: rerun once: ${rerun[*]}"
fi
for name in "${still[@]}"; do
  echo "make test: FAILED $name"
done
printf 'make test: %d tests in %d min %02d s\n' "$total" $((elapsed / 60)) $((elapsed % 60))
echo "tests: $((total - ${#still[@]})) passed, ${#still[@]} failed"
[ ${#still[@]} -eq 0 ]
