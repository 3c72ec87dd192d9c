#!/usr/bin/env bash
# Runs every benchmark binary of a release build tree.
set -euo pipefail
build=${1:-build/release}
shopt -s nullglob
for b in "$build"/bin/bench_*; do
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
