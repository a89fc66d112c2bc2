#!/usr/bin/env bash
# Runs the libFuzzer targets of the preset fuzz (build them first: cmake --preset fuzz && cmake --build
# --preset fuzz).
#
#   tools/fuzz.sh [-j JOBS] NAME|all SECONDS [libFuzzer flags...]
#
# Each fuzzer first runs every input of its seeds (fuzz/corpus/NAME, never written) and of what earlier
# runs kept (BUILD/corpus/NAME), then fuzzes for the rest of SECONDS. JOBS above 1 runs it in libFuzzer's
# fork mode with that many workers; the default is 1 for runs under a minute and every core otherwise.
# fuzz/NAME.dict and fuzz/NAME.options (more flags, one line) are used when present. One line per
# fuzzer sums it up: runs, coverage (cov, ft), corpus, seconds. A crash, failed check, leak, time-out or
# memory blow-up leaves its input in BUILD/artifacts/NAME/, keeps the log in BUILD/logs/NAME.log and
# makes the script fail. BUILD is $FUZZ_BUILD, build/fuzz by default.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=""
if [ "${1:-}" = "-j" ]; then
  JOBS=$2
  shift 2
fi
if [ $# -lt 2 ]; then
  echo "usage: tools/fuzz.sh [-j JOBS] NAME|all SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
WHICH=$1
TIME=$2
shift 2
if [ -z "$JOBS" ]; then
  if [ "$TIME" -ge 60 ]; then JOBS=$(nproc); else JOBS=1; fi
fi
BUILD=${FUZZ_BUILD:-build/fuzz}

if [ "$WHICH" = all ]; then
  NAMES=$(ls fuzz/*_fuzzer.cpp | sed 's#fuzz/\(.*\)_fuzzer.cpp#\1#')
else
  NAMES=$WHICH
fi

failed=()
for name in $NAMES; do
  exe=$BUILD/fuzz/${name}_fuzzer
  if [ ! -x "$exe" ]; then
    echo "fuzz $name: no fuzzer at $exe (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
    failed+=("$name")
    continue
  fi
  mkdir -p "$BUILD/corpus/$name" "$BUILD/artifacts/$name" "$BUILD/logs"
  flags=(-max_total_time="$TIME" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
         -artifact_prefix="$BUILD/artifacts/$name/")
  [ -f "fuzz/$name.dict" ] && flags+=(-dict="fuzz/$name.dict")
  if [ -f "fuzz/$name.options" ]; then
    read -r -a options <"fuzz/$name.options"
    flags+=("${options[@]}")
  fi
  [ "$JOBS" -gt 1 ] && flags+=(-fork="$JOBS")
  log=$BUILD/logs/$name.log
  start=$(date +%s)
  status=ok
  "$exe" "${flags[@]}" "$@" "$BUILD/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1 || status=FAILED
  seconds=$(($(date +%s) - start))
  # The last status line: "#<runs> ... cov: <n> ft: <n> corp: <n>..." (the fork mode's has "#<runs>:").
  last=$(grep -E '^#[0-9]+:?[[:space:]].*cov: ' "$log" | tail -n 1 || true)
  runs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corp=$(sed -nE 's/.* corp: ([0-9]+).*/\1/p' <<<"$last")
  echo "fuzz $name: ${runs:-?} runs, cov ${cov:-?} ft ${ft:-?}, corpus ${corp:-?}, ${seconds} s, $status"
  if [ "$status" != ok ]; then
    failed+=("$name")
    grep -E '^(==[0-9]+==ERROR|==fuzz==|SUMMARY|artifact_prefix|Test unit written)' "$log" | head -n 20 >&2 || true
    echo "fuzz $name: log in $log" >&2
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
