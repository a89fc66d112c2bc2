#!/usr/bin/env bash
# Installs what is missing, builds the demo configuration (vendor addresses on 127.0.0.1:8765) and runs
# the mini-installer against the local demo vendor. Extra arguments go to the program.
# Without a display (no DISPLAY, no WAYLAND_DISPLAY) nobody could press anything: the road is walked by
# itself on a private X display (scripts/lib/walk.sh), a screenshot of each page goes to build/demo/walk/,
# and the script fails unless the road ended with the demo product started.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)" \
  --target tessaly-mini-installer tessaly-demo-server tessaly-fake-setup tessaly-demo-product
# shellcheck source=scripts/lib/walk.sh
. scripts/lib/walk.sh
WALK=""
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || WALK=1
WORK=$(mktemp -d)
SERVER_PID=""
PROGRAM_PID=""
# shellcheck disable=SC2317 # run by the exit trap
cleanup() {
  # A second Ctrl+C must not cut the clean-up short.
  trap '' INT TERM
  if [ -n "$WALK" ]; then walk_stop; fi
  if [ -n "$PROGRAM_PID" ]; then stop_processes "$PROGRAM_PID"; fi
  if [ -n "$SERVER_PID" ]; then stop_processes "$SERVER_PID"; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The local demo vendor answers on 127.0.0.1:8765 while the wizard runs; it ends with the script.
# DEMO_SERVER_ARGS picks a fault (e.g. "--fault drop --times 1"; tessaly-demo-server --help lists them).
# The walk is paced so that each page stays a moment; "--pace 0" in DEMO_SERVER_ARGS takes that back.
PACE=()
if [ -n "$WALK" ]; then PACE=(--pace 2500); fi
: >build/demo/demo-server.log
# shellcheck disable=SC2086
./build/demo/tools/tessaly-demo-server "${PACE[@]}" ${DEMO_SERVER_ARGS:-} >>build/demo/demo-server.log 2>&1 &
SERVER_PID=$!
deadline=$((SECONDS + 30))
until grep -q '^Demo vendor on' build/demo/demo-server.log; do
  if ! process_running "$SERVER_PID" || [ "$SECONDS" -ge "$deadline" ]; then
    cat build/demo/demo-server.log
    exit 1
  fi
  sleep 0.1
done

PROGRAM=./build/demo/src/app/tessaly-mini-installer
if [ -n "$WALK" ]; then
  # The program's private download folder, also when the walk is interrupted.
  mkdir "$WORK/tmp"
  status=0
  TMPDIR=$WORK/tmp walk_road build/demo/walk build/demo/programs/Tessaly "$PROGRAM" "$@" || status=$?
  exit "$status"
fi
# Off screen nobody could close the demo product that the road starts: it reports and ends.
if [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then export TESSALY_DEMO_EXIT_AT_ONCE=1; fi
# Waited for in the background, so that a signal to this script ends the program too.
"$PROGRAM" "$@" &
PROGRAM_PID=$!
status=0
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=""
exit "$status"
