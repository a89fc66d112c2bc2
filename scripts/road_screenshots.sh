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

number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb TMPDIR=$WORK TESSALY_DEMO_EXIT_AT_ONCE=1
PIDS=()
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$WORK"' EXIT
Xvfb "$DISPLAY" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
xcompmgr >/dev/null 2>&1 &
PIDS+=($!)

server() {
  "$SERVER" --port 8765 --quiet --install-root "$WORK/install" "$@" >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  until grep -q '^Demo vendor on' "$WORK/server.log"; do
    kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.log"; exit 1; }
    sleep 0.05
  done
}
# Window coordinates on the input page: the two consent boxes, then "Proceed to Installation".
consent() {
  xdotool mousemove --sync --window "$1" 104 299 click 1
  xdotool mousemove --sync --window "$1" 104 318 click 1
}
proceed() { xdotool mousemove --sync --window "$1" 316 401 click 1; }
# shot NAME WINDOW...: docs/NAME.png of the screen area that the windows cover together.
shot() {
  local name=$1 left=100000 top=100000 right=0 bottom=0
  shift
  for w in "$@"; do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    left=$((X < left ? X : left)) top=$((Y < top ? Y : top))
    right=$((X + WIDTH > right ? X + WIDTH : right)) bottom=$((Y + HEIGHT > bottom ? Y + HEIGHT : bottom))
  done
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "docs/$name.png"
  echo "docs/$name.png: $((right - left))x$((bottom - top))"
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
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tessaly Installation$' | head -1)
  sleep 2 # the first paints and the ads
  "$action" "$window" "$name"
  kill "$PROGRAM_PID" 2>/dev/null || true
  wait "$PROGRAM_PID" 2>/dev/null || true
  kill "$SERVER_PID"
  wait "$SERVER_PID" 2>/dev/null || true
}

input() { consent "$1" && sleep 0.5 && shot "$2" "$1"; }
after() { consent "$1" && proceed "$1" && sleep "$3" && shot "$2" "$1"; }
request() { after "$1" "$2" 1.5; }
download() { after "$1" "$2" 4; }
install() {
  consent "$1" && proceed "$1"
  # The stand-in setup (yes) runs until it is stopped; the setup is the program's only child.
  local setup=""
  until [ -n "$setup" ]; do setup=$(pgrep -P "$PROGRAM_PID" || true); sleep 0.1; done
  sleep 1.5
  shot "$2" "$1"
  kill "$setup"
}
warning() {
  consent "$1" && proceed "$1"
  local box
  box=$(timeout 30 xdotool search --sync --onlyvisible --name '^Warning$' | head -1)
  sleep 0.5
  shot "$2" "$1" "$box"
}

road road_input input
road road_request request --fault stall-request
road road_download download --fault drip --drip-rate 300000
road road_install install --setup /usr/bin/yes
road road_warning warning --fault not-a-program
