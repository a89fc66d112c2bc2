#!/usr/bin/env bash
# From the press of "Proceed to Installation" to the start of the setup program, on loopback: the demo
# build's mini-installer (on a private Xvfb display, pressed with xdotool) against a bare curl of the
# same two requests (GET of the download link, POST of an empty form to it) plus a start of the same
# program. The demo vendor serves road_stamp as the setup; it writes the time of its start. The two
# roads alternate; the script prints both medians and their ratio (goal: below 1.2).
#
# Usage: bench/road_bench.sh [RUNS]   (default 15). Builds the demo preset's program, the demo server and
# road_stamp in build/demo (DEMO_BUILD names another folder of that preset); needs port 8765 free (no
# run.sh at the same time).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-15}
B=${DEMO_BUILD:-build/demo}
# The registry stand-in inside the build folder: the preset's names build/demo, which another build may use.
case "$B" in /*) REGISTRY=$B/registry ;; *) REGISTRY=$PWD/$B/registry ;; esac
cmake --preset demo -B "$B" -DTESSALY_BUILD_BENCH=ON -DTESSALY_REGISTRY_ROOT="$REGISTRY" >/dev/null
cmake --build "$B" --target tessaly-mini-installer tessaly-demo-server road_stamp >/dev/null

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/tmp"
# An installed demo product of an earlier run would be started at the end of every road.
rm -rf "$REGISTRY"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
PIDS+=($!)
until [ -s "$WORK/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$WORK/display")" QT_QPA_PLATFORM=xcb
"$B/tools/tessaly-demo-server" --port 8765 --quiet --setup "$B/bench/road_stamp" >"$WORK/server.log" 2>&1 &
SERVER=$!
PIDS+=("$SERVER")
until grep -q '^Demo vendor on' "$WORK/server.log"; do
  kill -0 "$SERVER" 2>/dev/null || { cat "$WORK/server.log"; exit 1; }
  sleep 0.05
done

export ROAD_BENCH_STAMP="$WORK/stamp" TESSALY_DEMO_EXIT_AT_ONCE=1
ACTION='http://127.0.0.1:8765/quillbox/action_processor.php?action=get_mini_download&product_id=475'
now_us() { echo "${EPOCHREALTIME/./}"; }
# Microseconds from $1 (microseconds since the epoch) to the stamp's nanoseconds.
stamp_after() {
  until [ -s "$ROAD_BENCH_STAMP" ]; do sleep 0.002; done
  echo $(( ($(cat "$ROAD_BENCH_STAMP") / 1000) - $1 ))
}

ours() {
  rm -f "$ROAD_BENCH_STAMP"
  TMPDIR="$WORK/tmp" "$B/src/app/tessaly-mini-installer" 2>/dev/null &
  local pid=$!
  local w
  w=$(xdotool search --sync --onlyvisible --name '^Tessaly Installation$' | head -1)
  xdotool mousemove --sync --window "$w" 104 299 click 1
  xdotool mousemove --sync --window "$w" 104 318 click 1
  xdotool mousemove --sync --window "$w" 316 401
  # The press goes through a new xdotool process: its start is timed alone (a command that does
  # nothing), so that the report can show it.
  local t0 x0 x1
  x0=$(now_us)
  xdotool getmouselocation >/dev/null
  x1=$(now_us)
  t0=$(now_us)
  xdotool click 1
  echo "$(stamp_after "$t0") $((x1 - x0))"
  wait "$pid"
}

# Prints two figures: the whole time, and the time of the two transfers as curl itself reports them
# plus the program's start (without curl's own process starts, which cost it most of the whole).
curl_and_spawn() {
  rm -f "$ROAD_BENCH_STAMP"
  local t0 reply first second spawned total setup="$WORK/tmp/setup.exe"
  t0=$(now_us)
  reply=$(curl -s -w '\n%{time_total}' "$ACTION")
  first=${reply##*$'\n'}
  reply=${reply%$'\n'*}
  second=$(curl -s -X POST -d '' -o "$setup" -w '%{time_total}' "${reply##*|}")
  chmod u+x "$setup"
  spawned=$(now_us)
  "$setup" /VERYSILENT
  total=$(stamp_after "$t0")
  awk -v t="$total" -v a="$first" -v b="$second" -v s="$((total - (spawned - t0)))" \
    'BEGIN { printf "%d %d\n", t, (a + b) * 1000000 + s }'
  rm -f "$setup"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

: >"$WORK/ours" && : >"$WORK/curl"
ours >/dev/null # warm-up: caches, fonts, the server's first connections
for ((i = 1; i <= RUNS; i++)); do
  ours >>"$WORK/ours"
  curl_and_spawn >>"$WORK/curl"
done
O=$(cut -d' ' -f1 "$WORK/ours" | median)
X=$(cut -d' ' -f2 "$WORK/ours" | median)
C=$(cut -d' ' -f1 "$WORK/curl" | median)
T=$(cut -d' ' -f2 "$WORK/curl" | median)
awk -v o="$O" -v x="$X" -v c="$C" -v t="$T" -v n="$RUNS" 'BEGIN {
  printf "press of Proceed to setup start, median of %d interleaved runs:\n", n
  printf "  mini-installer (xdotool press)   %8.1f ms   (of which xdotool starting: about %.1f ms)\n", o / 1000, x / 1000
  printf "  curl + spawn                     %8.1f ms   ratio %5.2f (goal < 1.2)\n", c / 1000, o / c
  printf "  curl transfers only + spawn      %8.1f ms   ratio %5.2f, %.2f without xdotool starting\n",
         t / 1000, o / t, (o - x) / t }'
