#!/usr/bin/env bash
# Installs what is missing, builds the demo configuration and runs the mini-installer against the local
# demo vendor server (the whole road on this machine). Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"
exec ./build/demo/src/app/tessaly-mini-installer "$@"
