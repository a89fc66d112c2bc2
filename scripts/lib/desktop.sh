# shellcheck shell=bash disable=SC2034
# A private X display for the scripts that drive the wizard (sourced, not run): an Xvfb of their own,
# windows found by title with xdotool, clicked at the input page's controls, and screenshots of them
# with ImageMagick. The caller's exit trap calls desktop_stop.

DESKTOP_PIDS=()

# Window coordinates: the two consent boxes and "Proceed to Installation" on the input page, Install on
# the update offer; the first line of a message box's text. The window's height tells the page.
CONSENT_BOXES=("104 299" "104 318")
PROCEED_BUTTON="316 401"
INSTALL_BUTTON="281 205"
MESSAGE_TEXT="100 20"
INPUT_HEIGHT=468
REQUEST_HEIGHT=370
DOWNLOAD_HEIGHT=420 # with a promotion picture on top
INSTALL_HEIGHT=272
UPDATE_OFFER_HEIGHT=259

# process_running PID: true while PID runs (an ended child that is not yet reaped does not count).
process_running() {
  local state
  state=$(sed -n 's/.*) \(.\) .*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# stop_processes PID...: asks each to end (SIGTERM), forces it (SIGKILL) after 5 s, reaps our children.
stop_processes() {
  local pid
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    for _ in $(seq 50); do
      process_running "$pid" || break
      sleep 0.1
    done
    if process_running "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    wait "$pid" 2>/dev/null || true
  done
}

# desktop_start [--compositor]: starts Xvfb on a display number it picks itself (-displayfd) and exports
# it as DISPLAY for the programs started after it, with Qt on X; the compositor makes screenshots show
# what is on screen, message boxes over their window included.
desktop_start() {
  local number_file number=""
  number_file=$(mktemp)
  # -noreset: when the last client goes the server would reset, and a program starting then fails.
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
  DESKTOP_PIDS+=("$!")
  local deadline=$((SECONDS + 30))
  until number=$(grep -x '[0-9]\+' "$number_file"); do
    if ! process_running "${DESKTOP_PIDS[-1]}" || [ "$SECONDS" -ge "$deadline" ]; then
      rm -f "$number_file"
      echo "Xvfb did not start" >&2
      return 1
    fi
    sleep 0.05
  done
  rm -f "$number_file"
  export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY
  if [ "${1:-}" = --compositor ]; then
    xcompmgr >/dev/null 2>&1 &
    DESKTOP_PIDS+=("$!")
  fi
}

# desktop_stop: ends what desktop_start started, the display last.
desktop_stop() {
  local i
  for ((i = ${#DESKTOP_PIDS[@]} - 1; i >= 0; i--)); do stop_processes "${DESKTOP_PIDS[i]}"; done
  DESKTOP_PIDS=()
}

# find_window TITLE [SECONDS]: the id of a visible window whose whole title matches the regular
# expression TITLE, looked for up to SECONDS (default: once); fails when there is none.
find_window() {
  local deadline=$((SECONDS + ${2:-0})) found
  while :; do
    found=$(xdotool search --onlyvisible --name "^($1)\$" 2>/dev/null | head -1) || true
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# window_height WINDOW: its height, empty when it is gone.
window_height() {
  xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n 's/^HEIGHT=//p'
}

# click WINDOW "X Y": a left click at window coordinates.
click() {
  # shellcheck disable=SC2086
  xdotool mousemove --sync --window "$1" $2 click 1
}

consent() {
  local box
  for box in "${CONSENT_BOXES[@]}"; do click "$1" "$box"; done
}

proceed() { click "$1" "$PROCEED_BUTTON"; }

# keys WINDOW KEY...: key presses to the window, which gets the input focus (there is no window manager).
keys() {
  local window=$1
  shift
  xdotool windowfocus --sync "$window" key --delay 30 "$@"
}

# message_text BOX: the message box's text, copied as a user copies it (a click on it, Ctrl+A, Ctrl+C).
message_text() {
  click "$1" "$MESSAGE_TEXT"
  keys "$1" ctrl+a ctrl+c
  local text="" deadline=$((SECONDS + 10))
  while [ -z "$text" ] && [ "$SECONDS" -lt "$deadline" ]; do
    text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null | tr -d '\r') || true
    [ -n "$text" ] || sleep 0.1
  done
  printf '%s\n' "$text"
}

# shot FILE WINDOW...: a PNG of the screen area that the windows cover together (the whole screen when
# none of them is left).
shot() {
  local file=$1 left=100000 top=100000 right=0 bottom=0 window X Y WIDTH HEIGHT geometry
  shift
  for window in "$@"; do
    geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) || continue
    eval "$(grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$' <<<"$geometry")"
    left=$((X < left ? X : left)) top=$((Y < top ? Y : top))
    right=$((X + WIDTH > right ? X + WIDTH : right)) bottom=$((Y + HEIGHT > bottom ? Y + HEIGHT : bottom))
  done
  if ((right > left)); then
    import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$file"
  else
    import -window root "$file"
  fi
}
