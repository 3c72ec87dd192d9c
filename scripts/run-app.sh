#!/usr/bin/env bash
# Starts the app from a build tree, with the local catalog host serving the build's host tree on
# 127.0.0.1:8765 (where debug builds look for the catalog) for as long as the app runs.
set -euo pipefail
build=${1:-build/debug}
port=${VELMORA_CATALOG_PORT:-8765}

host_pid=
stop_host() {
  if [[ -n $host_pid ]]; then
    kill "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
}
trap stop_host EXIT
trap 'exit 130' INT TERM

if [[ -x $build/bin/velmora-catalog-host && -d $build/catalog-host ]]; then
  "$build/bin/velmora-catalog-host" --root "$build/catalog-host" --port "$port" &
  host_pid=$!
  # Wait until it listens (or has given up, for example when the port is taken).
  for _ in $(seq 50); do
    if ! kill -0 "$host_pid" 2>/dev/null; then
      echo "run-app: the catalog host did not start; the app runs without catalog downloads" >&2
      host_pid=
      break
    fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
fi

"$build/bin/velmora" "${@:2}"
