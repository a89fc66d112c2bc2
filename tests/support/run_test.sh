#!/usr/bin/env bash
# Runs one test program for ctest. A process that leaves in the middle of a test (the road's own process
# end, an exit from deep inside the code) prints no GoogleTest result line: that is a failure, whatever its
# exit code says.
set -u
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -eq 0 ] && ! grep -q '^\[  PASSED  \] ' "$log"; then
  echo "run_test.sh: the test process ended with exit code 0 but without GoogleTest's result line."
  exit 1
fi
exit "$status"
