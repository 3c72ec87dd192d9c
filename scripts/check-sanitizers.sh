#!/usr/bin/env bash
# The sanitizer run: the asan-ubsan preset builds everything and runs the whole test suite, then a scripted
# session of the real app on a private X server (start, rituals, drags, hide and show, every URL command,
# a clean quit). Any AddressSanitizer, LeakSanitizer or UBSan report fails it.
# Usage: scripts/check-sanitizers.sh [--session-only]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/asan-ubsan
jobs=${JOBS:-4}

if [[ ${1:-} != --session-only ]]; then
  cmake --preset asan-ubsan >/dev/null
  cmake --build --preset asan-ubsan -j "$jobs"
  ctest --preset asan-ubsan -j "$jobs"
fi

work=$(mktemp -d)
log=$build/sanitizer-session.log
: >"$log"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A home of its own, as the tests have, and a private runtime folder.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
supp=$PWD/tests/sanitizer
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=xcb

# A private X server with a compositor; Xvfb picks a free display and says which. It never resets: a client
# connecting while it resets after the last one left is refused.
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp -noreset 3>"$work/display" >>"$log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
export DISPLAY=:$(head -n1 "$work/display")
xcompmgr >>"$log" 2>&1 &
pids+=($!)
sleep 1

if [[ -x $build/bin/velmora-catalog-host && -d $build/catalog-host ]] && ! (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null; then
  "$build/bin/velmora-catalog-host" --root "$build/catalog-host" --port 8765 >>"$log" 2>&1 &
  pids+=($!)
fi

say() { echo "session: $*" | tee -a "$log"; }
alive() { kill -0 "$app" 2>/dev/null || { say "the app stopped early"; exit 1; }; }

say "start"
"$build/bin/velmora" >>"$log" 2>&1 &
app=$!
pids+=("$app")
sleep 10
alive

# Hand a URL command to the running instance, as a link or a second launch does.
command() {
  say "velmora://$1"
  "$build/bin/velmora" "velmora://$1" >>"$log" 2>&1 || say "the launch for $1 failed"
  sleep 2
  alive
}

# Grabs, swings and throws around where the charm may hang, and double clicks for its ritual.
drags() {
  for x in 1037 1100 720 300; do
    xdotool mousemove "$x" 320 mousedown 1
    for step in $(seq 1 15); do
      xdotool mousemove "$((x + step * 9))" "$((320 + (step % 5) * 14))"
      sleep 0.03
    done
    xdotool mouseup 1
    sleep 0.5
    xdotool mousemove "$x" 330 click --repeat 2 --delay 90 1
    sleep 1
    alive
  done
}

command bless
# A picture of the session for whoever reads the log.
xwd -root -silent -out "$build/sanitizer-session.xwd" 2>>"$log" || true
drags
# Every ritual turns the charm through edge-on at least once.
for _ in 1 2 3 4 5 6; do command bless; done
command hide
command show
command bless
drags
command settings
command gallery
command bless
"$build/bin/velmora" >>"$log" 2>&1 || true # a plain second launch opens the settings
sleep 2
alive

say "quit"
kill -TERM "$app"
rc=0
wait "$app" || rc=$?
if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer" "$log"; then
  say "sanitizer reports: see $log"
  exit 1
fi
if [[ $rc -ne 0 ]]; then
  say "the app ended with status $rc: see $log"
  exit 1
fi
say "clean"
