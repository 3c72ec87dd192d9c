#!/usr/bin/env bash
# Starts the app from a build tree.
set -euo pipefail
build=${1:-build/debug}
exec "$build/bin/velmora" "${@:2}"
