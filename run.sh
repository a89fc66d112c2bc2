#!/usr/bin/env bash
# Installs what is missing, builds the demo configuration and runs the mini-installer against the local
# demo vendor server (the whole road on this machine). Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"
# Without a desktop (a server, CI) the window is drawn off screen.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"; fi
exec ./build/demo/src/app/tessaly-mini-installer "$@"
