#!/usr/bin/env bash
# Installs what is missing, builds the demo configuration (vendor addresses on 127.0.0.1:8765) and runs
# the mini-installer. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"
# Without a desktop (a server, CI) the window is drawn off screen.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"; fi
exec ./build/demo/src/app/tessaly-mini-installer "$@"
