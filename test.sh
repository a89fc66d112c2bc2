#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the Win32 platform layer under Wine, the threaded
# code under ThreadSanitizer, the whole suite under AddressSanitizer + UBSan, the road end to end (demo
# build, Xvfb), a short run of every fuzzer, then the whole suite in the default build (its summary ends
# the run).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/test-windows.sh
JOBS=$(nproc)

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$JOBS"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --preset tsan -j "$JOBS" -R 'Thread|Queue|Synchron|Log|GA4Sender|Tracker|Requester|Downloader|SetupSignatureGate'

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$JOBS"
# The Windows road under Wine (label wine) runs once, in the default build at the end.
ASAN_OPTIONS="detect_leaks=1" ctest --preset asan -j "$JOBS" -LE '^wine$'

# The road end to end: the demo build's program, driven under Xvfb with real clicks and keys against
# the demo vendor on 127.0.0.1:8765 (one test at a time); the demo registry starts empty.
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$JOBS" --target e2e_road_test e2e_startup_test
rm -rf build/demo/registry
ctest --test-dir build/demo -L e2e --output-on-failure --timeout 180

# The libFuzzer targets (clang): each runs its seed corpus, then fuzzes for 7 seconds; any finding fails.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"
tools/fuzz.sh -j 1 all 7

# The benchmarks are built (not run) so that they keep compiling.
cmake --preset default -DTESSALY_BUILD_BENCH=ON >/dev/null
cmake --build --preset default -j "$JOBS"
ctest --preset default -j "$JOBS"
