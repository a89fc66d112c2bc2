#!/usr/bin/env bash
# The Windows program's start-up under Wine: process start to the first painted window of the program's
# start-up made as the program is (bench/first_paint_wizard.cpp) against the minimal window
# (bench/minimal_window.cpp), both cross-built static with the cache of Qt for Windows and the same flags,
# started in turn RUNS times (window_bench wine-start). Draws on DISPLAY (a private Xvfb when unset).
# Usage: bench/windows_start.sh [RUNS]   (21; the Linux bench build's window_bench in BENCH_BUILD, default
#        build/bench; the Windows build in $BENCH_BUILD-win64 with its own Wine prefix)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-21}
B=${BENCH_BUILD:-build/bench}
WB=$B-win64
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver64 || command -v wineserver)

scripts/build-windows-deps.sh --check || {
  echo "no fresh cache of Qt for Windows: scripts/build-windows-deps.sh" >&2
  exit 1
}
[ -x "$B/bench/window_bench" ] || { echo "$B/bench/window_bench is missing (bench/run.sh builds it)" >&2; exit 1; }
scripts/windows-configure.sh . "$WB" -DTESSALY_BUILD_BENCH=ON
cmake --build "$WB" --target first_paint_wizard minimal_window >/dev/null
# As shipped: stripped (strip writes SOURCE_DATE_EPOCH into the header).
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1)}
for exe in first_paint_wizard minimal_window; do
  x86_64-w64-mingw32-strip -o "$WB/$exe.exe" "$WB/bench/$exe.exe"
done

XVFB=""
cleanup() {
  "$WINESERVER" -k 2>/dev/null || true
  [ -z "$XVFB" ] || kill "$XVFB" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  fd=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd" 2>/dev/null &
  XVFB=$!
  until [ -s "$fd" ]; do sleep 0.05; done
  export DISPLAY=":$(cat "$fd")"
  rm -f "$fd"
fi
export WINEPREFIX=$PWD/$WB/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.tessaly-ready" ]; then
  "$WINE" wineboot --init >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  touch "$WINEPREFIX/.tessaly-ready"
fi
# One Wine server for every start, as on a desktop where Wine already runs.
"$WINESERVER" -k 2>/dev/null || true
"$WINESERVER" -p
"$B/bench/window_bench" wine-start --runs="$RUNS" "$WINE" "$WB/first_paint_wizard.exe" "$WB/minimal_window.exe"
