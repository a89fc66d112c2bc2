#!/usr/bin/env bash
# Follows a long build's output on standard input: the whole output goes to LOG, and standard output gets
# its headings (lines starting with "== " name the part being built; "!! ", "Building ", "Sources: " and
# "Done" lines), then at most every INTERVAL seconds a line with Ninja's step ("[N/M]"), the time so far
# and an estimate of the rest of that Ninja run from its pace so far (before the first step: configuring).
# Usage: some-build 2>&1 | build-progress.sh LOG [INTERVAL]   (INTERVAL: 30 s)
set -uo pipefail
LOG=$1
INTERVAL=${2:-30}
: >"$LOG"

started=$SECONDS
last=$SECONDS
part="build"
run_start=$SECONDS
run_total=0
mmss() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

while IFS= read -r line; do
  printf '%s\n' "$line" >>"$LOG"
  case "$line" in
    "== "* | "!! "* | Done* | "Building "* | "Sources: "*)
      if [ "${line:0:3}" = "== " ]; then
        part=${line:3} run_total=0 last=$SECONDS
      fi
      echo "$line ($(mmss $((SECONDS - started))) so far)"
      continue
      ;;
    \[*/*\]*) ;;
    *)
      if ((run_total == 0 && SECONDS - last >= INTERVAL)); then
        last=$SECONDS
        echo "   $part: configuring, $(mmss $((SECONDS - started))) so far"
      fi
      continue
      ;;
  esac
  [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
  step=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
  # A new Ninja run (the next library) starts its own pace.
  if [ "$total" != "$run_total" ] || [ "$step" -le 1 ]; then
    run_total=$total run_start=$SECONDS
  fi
  ((SECONDS - last >= INTERVAL)) || continue
  last=$SECONDS
  spent=$((SECONDS - run_start))
  rest=""
  if ((step >= 10 && spent > 0)); then
    rest=", about $(mmss $((spent * (total - step) / step))) left for $part"
  fi
  echo "   $part: step $step of $total, $(mmss $((SECONDS - started))) so far$rest"
done
