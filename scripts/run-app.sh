#!/usr/bin/env bash
# Starts the app from a build tree. A build whose catalog root is a local address (debug builds:
# http://127.0.0.1:8765/, or the port `make run VELMORA_CATALOG_PORT=...` configured) gets the local catalog
# host serving the build's host tree on that very port for as long as the app runs: the build's setting is
# the one source of the port, for the app and for the host.
set -euo pipefail
build=${1:-build/debug}

root=$(sed -n 's/^VELMORA_CATALOG_ROOT:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
port=
if [[ $root =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)/ ]]; then
  port=${BASH_REMATCH[2]}
fi
if [[ -n ${VELMORA_CATALOG_PORT:-} && ${VELMORA_CATALOG_PORT} != "$port" ]]; then
  echo "run-app: $build fetches its catalog from ${root:-nowhere}, not from port $VELMORA_CATALOG_PORT;" \
       "use make run VELMORA_CATALOG_PORT=$VELMORA_CATALOG_PORT, which configures the build with it" >&2
  exit 2
fi

host_pid=
stop_host() {
  if [[ -n $host_pid ]]; then
    kill "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
}
trap stop_host EXIT
trap 'exit 130' INT TERM

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

if [[ -n $port && -x $build/bin/velmora-catalog-host && -d $build/catalog-host ]]; then
  # Another process on the port would hand the app its own catalog.
  if listening "$port"; then
    echo "run-app: port $port is taken by another process, whose catalog the app would fetch; stop it," \
         "or run make run VELMORA_CATALOG_PORT=<a free port>" >&2
    exit 1
  fi
  "$build/bin/velmora-catalog-host" --root "$build/catalog-host" --port "$port" &
  host_pid=$!
  # Wait until it listens, or has given up.
  for _ in $(seq 50); do
    if ! kill -0 "$host_pid" 2>/dev/null; then
      host_pid=
      echo "run-app: the catalog host did not start on port $port" >&2
      exit 1
    fi
    if listening "$port"; then
      break
    fi
    sleep 0.1
  done
fi

"$build/bin/velmora" "${@:2}"
