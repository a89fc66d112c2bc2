#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the translations' completeness, the Win32
# platform layer and the Windows program under Wine (building the Qt and libcurl cache for Windows first
# when needed; TESSALY_SKIP_WINDOWS=1 leaves the Windows stage out), the threaded code under
# ThreadSanitizer, the road end to end (demo build, Xvfb), a short run of every fuzzer, then the whole
# suite under AddressSanitizer + UBSan (its summary ends the run). The release flags are built by the
# demo stage, which walks the release program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# Every shipped language: no unfinished entry, texts new in the sources included.
./scripts/check-translations.sh
JOBS=$(nproc)

# The Windows stage: the platform layer and the whole program cross-built and tested under Wine, with
# the cache of Qt and libcurl for Windows, built first when it is missing or stale (its progress every
# 30 s, the whole log in build/windows-deps.log). TESSALY_SKIP_WINDOWS=1 leaves all of it out, the road
# under Wine in the last stage too.
SKIP_LABELS=()
if [ -n "${TESSALY_SKIP_WINDOWS:-}" ] && [ "$TESSALY_SKIP_WINDOWS" != 0 ]; then
  echo "SKIPPED (TESSALY_SKIP_WINDOWS=$TESSALY_SKIP_WINDOWS): the Windows stage, i.e. the Windows platform" \
    "layer and program cross-built and tested under Wine, and the road under Wine (ctest label wine)"
  SKIP_LABELS=(-LE '^wine$')
else
  if ! scripts/build-windows-deps.sh --check; then
    mkdir -p build
    echo "The cache of Qt and libcurl for Windows is missing or stale in" \
      "$(scripts/build-windows-deps.sh --print-cache): building it now (about 8 min on 2 cores, once;" \
      "the whole log in build/windows-deps.log)"
    if ! scripts/build-windows-deps.sh 2>&1 | scripts/build-progress.sh build/windows-deps.log; then
      tail -n 40 build/windows-deps.log >&2
      echo "Building the Windows cache FAILED: the whole log is in build/windows-deps.log" >&2
      exit 1
    fi
  fi
  ./scripts/test-windows.sh
fi

# ThreadSanitizer: the threaded code of the libraries and the program, built alone (Qt itself is not
# instrumented, so tools that paint on Qt's thread pool would only give false reports).
TSAN_TARGETS=$(for f in tests/zklib/*_test.cpp tests/miniinstaller/*_test.cpp; do
  d=$(basename "$(dirname "$f")"); echo "${d}_$(basename "$f" .cpp)"; done)
cmake --preset tsan >/dev/null
# shellcheck disable=SC2086
cmake --build --preset tsan -j "$JOBS" --target $TSAN_TARGETS
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --preset tsan -j "$JOBS" -L '^(zklib|miniinstaller)$' \
  -R 'Thread|Queue|Synchron|Log|GA4Sender|Tracker|Requester|Downloader|SetupSignatureGate'

# The road end to end and its fault matrix (docs/fault_matrix.md): the demo build's program, driven under
# Xvfb with real clicks and keys against the demo vendor on 127.0.0.1:8765 (one test at a time); the demo
# registry starts empty.
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$JOBS" --target e2e_road_test e2e_startup_test e2e_fault_matrix_test e2e_i18n_test \
  e2e_run_script_test e2e_small_screen_test e2e_proxy_test e2e_accessibility_test
rm -rf build/demo/registry
ctest --test-dir build/demo -L e2e --output-on-failure --timeout 180

# The libFuzzer targets (clang): each runs its seed corpus, then fuzzes for 7 seconds; any finding fails.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"
tools/fuzz.sh -j 1 all 7

# The whole suite, the Windows road under Wine included; the benchmarks are built (not run) so that
# they keep compiling.
cmake --preset asan -DTESSALY_BUILD_BENCH=ON >/dev/null
cmake --build --preset asan -j "$JOBS"
ASAN_OPTIONS="detect_leaks=1" ctest --preset asan -j "$JOBS" "${SKIP_LABELS[@]}"
