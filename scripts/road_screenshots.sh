#!/usr/bin/env bash
# Screenshots of the download-and-install road for docs/, from the demo build's program against the
# demo vendor on 127.0.0.1:8765 (a private Xvfb display with a compositor, ImageMagick):
#   road_input.png     both consents given, before "Proceed to Installation"
#   road_request.png   the download-link request (the demo vendor holds its reply back)
#   road_download.png  the download with a promotion picture (the setup trickles in)
#   road_install.png   the silent setup running (a stand-in setup that runs until it is stopped)
#   road_warning.png   a download error: a server's text in place of the setup, with the antivirus hint
# DEMO_BUILD names another build folder of the demo preset. Needs port 8765 free.
set -euo pipefail
cd "$(dirname "$0")/.."
DEMO_BUILD=${DEMO_BUILD:-build/demo}
./scripts/install-deps.sh
cmake --preset demo -B "$DEMO_BUILD" >/dev/null
cmake --build "$DEMO_BUILD" --target tessaly-mini-installer tessaly-demo-server >/dev/null
PROGRAM=$DEMO_BUILD/src/app/tessaly-mini-installer
SERVER=$DEMO_BUILD/tools/tessaly-demo-server
WORK=$(mktemp -d)

# shellcheck source=scripts/lib/desktop.sh
. scripts/lib/desktop.sh
export TMPDIR=$WORK TESSALY_DEMO_EXIT_AT_ONCE=1
PROGRAM_PID="" SERVER_PID=""
trap 'stop_processes $PROGRAM_PID $SERVER_PID; desktop_stop; rm -rf "$WORK"' EXIT
desktop_start --compositor

server() {
  "$SERVER" --port 8765 --quiet --install-root "$WORK/install" "$@" >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  until grep -q '^Demo vendor on' "$WORK/server.log"; do
    kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.log"; exit 1; }
    sleep 0.05
  done
}
# docs/NAME.png of the screen area that the windows cover together.
docs_shot() {
  local name=$1
  shift
  shot "docs/$name.png" "$@"
  echo "docs/$name.png: $(identify -format '%wx%h' "docs/$name.png")"
}
# road NAME ACTION SERVER-ARGUMENTS...: a demo vendor with those arguments and a fresh program; ACTION
# (a function given the window) walks it to the picture.
road() {
  local name=$1 action=$2
  shift 2
  server "$@"
  "$PROGRAM" >/dev/null 2>&1 &
  PROGRAM_PID=$!
  local window
  window=$(find_window 'Tessaly Installation' 30)
  sleep 2 # the first paints and the ads
  "$action" "$window" "$name"
  stop_processes "$PROGRAM_PID" "$SERVER_PID"
}

input() { consent "$1" && sleep 0.5 && docs_shot "$2" "$1"; }
after() { consent "$1" && proceed "$1" && sleep "$3" && docs_shot "$2" "$1"; }
request() { after "$1" "$2" 1.5; }
download() { after "$1" "$2" 4; }
install() {
  consent "$1" && proceed "$1"
  # The stand-in setup (yes) runs until it is stopped; the setup is the program's only child.
  local setup=""
  until [ -n "$setup" ]; do setup=$(pgrep -P "$PROGRAM_PID" || true); sleep 0.1; done
  sleep 1.5
  docs_shot "$2" "$1"
  kill "$setup"
}
warning() {
  consent "$1" && proceed "$1"
  local box
  box=$(find_window Warning 30)
  sleep 0.5
  docs_shot "$2" "$1" "$box"
}

road road_input input
road road_request request --fault stall-request
road road_download download --fault drip --drip-rate 300000
road road_install install --setup /usr/bin/yes
road road_warning warning --fault not-a-program
