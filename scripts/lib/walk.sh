# shellcheck shell=bash
# The demo road walked by itself on a private X display, for a person to look at afterwards (sourced by
# run.sh when there is no display). walk_road ticks the consents and presses "Proceed to Installation"
# (on the update offer: Install), writes a screenshot of each page the road then shows, copies and
# answers a message box, takes the demo product's window when it starts, and prints the pictures and the
# outcome. The demo vendor runs already, paced (--pace), so that each page stays a moment. Every wait
# ends after DEMO_WALK_TIMEOUT seconds without a change (60); walk_stop, from the caller's exit trap,
# ends whatever the walk started.
# shellcheck source=scripts/lib/desktop.sh
. "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"

WALK_TIMEOUT=${DEMO_WALK_TIMEOUT:-60}
[[ $WALK_TIMEOUT =~ ^[1-9][0-9]*$ ]] || WALK_TIMEOUT=60
# The titles of the program's message boxes, and of the demo product's window.
BOX_TITLES='Warning|Error|Information|Confirm'
PRODUCT_TITLE='Tessaly \(demo\)'
WALK_PROGRAM_PID=""
WALK_PRODUCT_FOLDER=""
WALK_TRACE_LINES=0
WALK_SHOTS=0
WALK_OUT=""
WALK_WINDOW=""

walk_stop() {
  if [ -n "$WALK_PROGRAM_PID" ]; then stop_processes "$WALK_PROGRAM_PID"; fi
  WALK_PROGRAM_PID=""
  # shellcheck disable=SC2046
  stop_processes $(walk_products)
  desktop_stop
}

# walk_products: the demo products started since the walk began that still run: each start leaves a
# line "started <pid>" beside the product; a process counts only while it runs the installed program.
walk_products() {
  local trace=$WALK_PRODUCT_FOLDER/started.log pid
  [ -f "$trace" ] || return 0
  tail -n +"$((WALK_TRACE_LINES + 1))" "$trace" | sed -n 's/^started \([0-9]\+\)$/\1/p' | while read -r pid; do
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in
    "$WALK_PRODUCT_FOLDER"/*) echo "$pid" ;;
    esac
  done
}

# walk_shot NAME DESCRIPTION WINDOW...: the next numbered picture, printed as it is written.
walk_shot() {
  local name=$1 description=$2 file
  shift 2
  WALK_SHOTS=$((WALK_SHOTS + 1))
  file=$(printf '%s/%02d-%s.png' "$WALK_OUT" "$WALK_SHOTS" "$name")
  shot "$file" "$@"
  printf '  %-34s %s\n' "$file" "$description"
}

# What the road shows now: ended, box:<id>:<title>, product:<id>, closing (the window is gone, the
# program not yet), or the wizard's page by its height.
walk_state() {
  local found height title
  if ! process_running "$WALK_PROGRAM_PID"; then
    echo ended
    return
  fi
  if found=$(find_window "$BOX_TITLES"); then
    # Qt adds the program's name to the title that the window list shows.
    title=$(xdotool getwindowname "$found" 2>/dev/null) || true
    echo "box:$found:${title%% — *}"
    return
  fi
  if found=$(find_window "$PRODUCT_TITLE"); then
    echo "product:$found"
    return
  fi
  height=$(window_height "$WALK_WINDOW")
  case $height in
  "") echo closing ;;
  "$INPUT_HEIGHT") echo input ;;
  "$REQUEST_HEIGHT") echo request ;;
  "$DOWNLOAD_HEIGHT") echo download ;;
  "$INSTALL_HEIGHT") echo install ;;
  "$UPDATE_OFFER_HEIGHT") echo update ;;
  *) echo "page-$height" ;;
  esac
}

# walk_timed_out WHAT: says which wait ran out and shows the screen at that moment.
walk_timed_out() {
  echo "Timed out after $WALK_TIMEOUT s waiting for $1; the screen then:"
  # shellcheck disable=SC2046,SC2086
  walk_shot timeout "when the wait ended" $WALK_WINDOW $(find_window "$BOX_TITLES|$PRODUCT_TITLE")
}

# walk_tick DEADLINE WHAT: a short pause in a wait for WHAT; fails, saying so, once DEADLINE has passed.
walk_tick() {
  if [ "$SECONDS" -ge "$1" ]; then
    walk_timed_out "$2"
    return 1
  fi
  sleep 0.1
}

# walk_answer_box ID TITLE: a picture of the box over its window, its text copied, the box answered
# (Return), then the window's state after it; ends the program (SIGTERM: no exit question).
walk_answer_box() {
  local box=$1 title=$2 text state deadline
  sleep 0.5 # its first paint
  walk_shot "${title,,}" "the message box \"$title\"" "$WALK_WINDOW" "$box"
  text=$(message_text "$box")
  keys "$box" Return
  deadline=$((SECONDS + WALK_TIMEOUT))
  while state=$(walk_state) && [[ $state == box:"$box":* ]]; do
    walk_tick "$deadline" "the message box to close" || return 1
  done
  if [ "$state" = input ]; then
    sleep 0.5
    walk_shot input "back on the input page" "$WALK_WINDOW"
  fi
  echo "The road ended with a ${title,,}:"
  printf '%s\n' "$text" | sed 's/^/  /'
  if process_running "$WALK_PROGRAM_PID"; then kill -TERM "$WALK_PROGRAM_PID"; fi
  walk_exit_code || true
  return 1
}

# walk_exit_code: waits (bounded) for the program's end and prints its exit code.
walk_exit_code() {
  local deadline=$((SECONDS + WALK_TIMEOUT)) code=0
  while process_running "$WALK_PROGRAM_PID"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "The program did not end within $WALK_TIMEOUT s"
      return 1
    fi
    sleep 0.1
  done
  wait "$WALK_PROGRAM_PID" || code=$?
  WALK_PROGRAM_PID=""
  echo "The program's exit code: $code"
  return "$code"
}

# walk_road OUT PRODUCT-FOLDER PROGRAM ARGUMENT...: walks the road of PROGRAM ARGUMENT... (the demo
# product lands in PRODUCT-FOLDER), the pictures and the program's output in OUT. Fails unless the road
# ended with the demo product started and the program's exit code 0.
walk_road() {
  WALK_OUT=$1 WALK_PRODUCT_FOLDER=$(realpath -m "$2")
  local program=$3 state last product="" deadline
  shift 3
  rm -rf "$WALK_OUT"
  mkdir -p "$WALK_OUT"
  WALK_TRACE_LINES=$({ wc -l <"$WALK_PRODUCT_FOLDER/started.log"; } 2>/dev/null || echo 0)
  desktop_start --compositor || return 1
  # The demo product's window is the road's last picture.
  unset TESSALY_DEMO_EXIT_AT_ONCE
  echo "Walking the road on the private display $DISPLAY (the program's output: $WALK_OUT/program.log):"
  "$program" "$@" >"$WALK_OUT/program.log" 2>&1 &
  WALK_PROGRAM_PID=$!

  # The first page: the input page, or the update offer.
  deadline=$((SECONDS + WALK_TIMEOUT))
  until WALK_WINDOW=$(find_window 'Tessaly Installation|Update - Tessaly') &&
    state=$(walk_state) && [[ $state == input || $state == update ]]; do
    if ! process_running "$WALK_PROGRAM_PID"; then
      echo "The program ended before it showed its window; its output:"
      sed 's/^/  /' "$WALK_OUT/program.log"
      walk_exit_code || true
      return 1
    fi
    walk_tick "$deadline" "the wizard's window" || return 1
  done
  if [ "$state" = update ]; then
    sleep 0.5 # the first paints
    walk_shot update "the update offer" "$WALK_WINDOW"
    click "$WALK_WINDOW" "$INSTALL_BUTTON"
  else
    consent "$WALK_WINDOW"
    sleep 0.5
    walk_shot input "the input page, both consents given" "$WALK_WINDOW"
    proceed "$WALK_WINDOW"
  fi
  last=$state

  # Then each page as it comes, until the program ends or asks something.
  deadline=$((SECONDS + WALK_TIMEOUT))
  while state=$(walk_state) && [ "$state" != ended ]; do
    if [ "$state" != "$last" ]; then
      case $state in
      box:*)
        state=${state#box:}
        walk_answer_box "${state%%:*}" "${state#*:}"
        return 1
        ;;
      product:*)
        product=${state#product:}
        sleep 0.5
        walk_shot product "the demo product, started" "$product"
        ;;
      closing) ;;
      input)
        # Back on the input page: the message box that says why comes a moment later.
        if find_window "$BOX_TITLES" 2 >/dev/null; then continue; fi
        walk_shot input "back on the input page" "$WALK_WINDOW"
        ;;
      download)
        sleep 1.2 # the bar on its way
        walk_shot download "the download, a promotion picture on top" "$WALK_WINDOW"
        ;;
      *)
        sleep 0.5 # the page's first paints
        case $state in
        request) walk_shot request "the download-link request" "$WALK_WINDOW" ;;
        install) walk_shot install "the silent setup running" "$WALK_WINDOW" ;;
        *) walk_shot "$state" "the wizard's window" "$WALK_WINDOW" ;;
        esac
        ;;
      esac
      last=$state
      deadline=$((SECONDS + WALK_TIMEOUT))
    fi
    walk_tick "$deadline" "the page after \"$last\"" || return 1
  done

  local code=0
  walk_exit_code || code=$?
  if [ "$code" -ne 0 ]; then
    echo "The road did not end well"
    return 1
  fi
  # The product's window may come after the program's end.
  if [ -z "$product" ]; then
    if ! product=$(find_window "$PRODUCT_TITLE" "$WALK_TIMEOUT"); then
      echo "The demo product's window did not appear within $WALK_TIMEOUT s"
      return 1
    fi
    sleep 0.5
    walk_shot product "the demo product, started" "$product"
  fi
  echo "Installed and started the demo product ($WALK_PRODUCT_FOLDER)"
}
