#!/usr/bin/env bash
# Installs what is missing, builds the demo configuration (vendor addresses on 127.0.0.1:8765) and runs
# the mini-installer. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)" \
  --target tessaly-mini-installer tessaly-demo-server tessaly-fake-setup tessaly-demo-product
# The local demo vendor answers on 127.0.0.1:8765 while the wizard runs; it ends with the script.
# DEMO_SERVER_ARGS picks a fault (e.g. "--fault drop --times 1"; tessaly-demo-server --help lists them).
: >build/demo/demo-server.log
# shellcheck disable=SC2086
./build/demo/tools/tessaly-demo-server ${DEMO_SERVER_ARGS:-} >>build/demo/demo-server.log 2>&1 &
DEMO_SERVER=$!
trap 'kill "$DEMO_SERVER" 2>/dev/null || true' EXIT
until grep -q '^Demo vendor on' build/demo/demo-server.log; do
  kill -0 "$DEMO_SERVER" 2>/dev/null || { cat build/demo/demo-server.log; exit 1; }
  sleep 0.1
done
# Without a desktop (a server, CI) the window is drawn off screen.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"; fi
# Off screen nobody could close the demo product that the road starts: it reports and ends.
if [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then export TESSALY_DEMO_EXIT_AT_ONCE=1; fi
./build/demo/src/app/tessaly-mini-installer "$@"
