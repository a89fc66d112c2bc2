#!/usr/bin/env bash
# Screenshots of the wizard window for docs/, taken on a private X display (Xvfb) with ImageMagick:
#   window_input.png       the program as it starts
#   window_balloon.png     after "Proceed to Installation" with no consent given (a real click)
#   window_update.png      the program started as the product starts it for an update
#   window_progress.png    the progress page with a promotion picture: window_bench, which runs the
#                          program's own start-up and puts the window on that page
#   window_input_2x.png    the input page at a device pixel ratio of 2 (QT_SCALE_FACTOR=2)
#   i18n/<lang>_input.png, i18n/<lang>_balloon.png, i18n/<lang>_update.png
#                          the input page, the balloon and the update offer in every shipped language
#                          (LANGUAGE=<lang>)
# The program comes from the demo build (its analytics go to 127.0.0.1), window_bench from the bench
# build; DEMO_BUILD and BENCH_BUILD name other build folders of those presets. With --i18n only the
# shots in the shipped languages are taken (no bench build).
set -euo pipefail
cd "$(dirname "$0")/.."
DEMO_BUILD=${DEMO_BUILD:-build/demo}
BENCH_BUILD=${BENCH_BUILD:-build/bench}
./scripts/install-deps.sh
cmake --preset demo -B "$DEMO_BUILD" >/dev/null
cmake --build "$DEMO_BUILD" --target tessaly-mini-installer
ONLY_I18N=false
[ "${1:-}" = "--i18n" ] && ONLY_I18N=true
if ! $ONLY_I18N; then
  cmake --preset bench -B "$BENCH_BUILD" >/dev/null
  cmake --build "$BENCH_BUILD" --target window_bench
fi
PROGRAM=$DEMO_BUILD/src/app/tessaly-mini-installer
BENCH=$BENCH_BUILD/bench/window_bench

# shellcheck source=scripts/lib/desktop.sh
. scripts/lib/desktop.sh
trap desktop_stop EXIT
# The program speaks the system's language: English here, each shipped language below.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8
# shellcheck disable=SC2119 # no compositor
desktop_start

# window_shot NAME TITLE ACTION COMMAND...: starts COMMAND, waits for its window titled TITLE (empty: the
# first window the process shows), runs ACTION (a shell function given the window id; "" for none), then
# writes docs/NAME.png of the window's area.
window_shot() {
  local name=$1 title=$2 action=$3
  shift 3
  "$@" >/dev/null 2>&1 &
  local pid=$!
  local window
  if [ -n "$title" ]; then
    window=$(find_window "$title" 30)
  else
    window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
  fi
  sleep 2 # the first pictures and paints
  if [ -n "$action" ]; then "$action" "$window"; sleep 1; fi
  shot "docs/$name.png" "$window"
  stop_processes "$pid"
  echo "docs/$name.png: $(identify -format '%wx%h' "docs/$name.png")"
}

if ! $ONLY_I18N; then
  window_shot window_input "Tessaly Installation" "" "$PROGRAM"
  window_shot window_balloon "Tessaly Installation" proceed "$PROGRAM"
  window_shot window_update "Update - Tessaly" "" "$PROGRAM" /update "http://127.0.0.1:8765/download/setup.exe" 2.5 0
  window_shot window_progress "Tessaly Installation" "" "$BENCH" cpu --seconds=30
  window_shot window_input_2x "Tessaly Installation" "" env QT_SCALE_FACTOR=2 "$PROGRAM"
fi

# Every shipped language; the titles are the language's own, so the window is found by its process.
mkdir -p docs/i18n
for lang in $(scripts/languages.sh); do
  run=(env LANGUAGE="$lang" "$PROGRAM")
  window_shot "i18n/${lang}_input" "" "" "${run[@]}"
  window_shot "i18n/${lang}_balloon" "" proceed "${run[@]}"
  window_shot "i18n/${lang}_update" "" "" "${run[@]}" /update "http://127.0.0.1:8765/download/setup.exe" 2.5 0
done
