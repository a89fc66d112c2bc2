#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the Win32 platform layer under Wine, the threaded
# code under ThreadSanitizer, the whole suite under AddressSanitizer + UBSan, a short run of every fuzzer,
# then the whole suite in the default build (its summary ends the run).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/test-windows.sh
JOBS=$(nproc)

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$JOBS"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --preset tsan -j "$JOBS" -R 'Thread|Queue|Synchron|Log|GA4Sender|Tracker|Requester|Downloader'

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$JOBS"
# The Windows road under Wine (label wine) runs once, in the default build at the end.
ASAN_OPTIONS="detect_leaks=1" ctest --preset asan -j "$JOBS" -LE '^wine$'

# The libFuzzer targets (clang): each runs its seed corpus, then fuzzes for 7 seconds; any finding fails.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"
tools/fuzz.sh -j 1 all 7

# The benchmarks are built (not run) so that they keep compiling.
cmake --preset default -DTESSALY_BUILD_BENCH=ON >/dev/null
cmake --build --preset default -j "$JOBS"
ctest --preset default -j "$JOBS"
