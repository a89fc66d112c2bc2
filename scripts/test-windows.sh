#!/usr/bin/env bash
# Cross-builds the Windows platform layer, its tests, their fixture programs and the program's resources
# (manifest, icon, version block) with mingw-w64 into build/win64, then runs the Windows platform tests
# under Wine. Exits non-zero when a build step or a test fails. Needs the packages that
# scripts/install-deps.sh installs (mingw-w64 compilers, wine64, googletest sources).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build/win64

# Debian keeps the 64-bit launcher outside PATH.
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver64 || command -v wineserver)

cmake -S tests/platform_win -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE= \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

# A prefix of our own, headless and quiet; no Mono or Gecko to install.
export WINEPREFIX=$BUILD/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.tessaly-ready" ]; then
  echo "Creating the Wine prefix (once)"
  "$WINE" wineboot --init >/dev/null 2>&1
  # The product's target: Windows 10, whose version GetVersionExW hides from programs without a manifest.
  "$WINE" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  touch "$WINEPREFIX/.tessaly-ready"
fi

rc=0
timeout 600 "$WINE" "$BUILD/bin/platform_wintest.exe" --gtest_brief=1 || rc=$?
"$WINESERVER" -w || true
if [ "$rc" -ne 0 ]; then
  echo "Windows platform tests under Wine FAILED (exit code $rc)" >&2
fi
exit "$rc"
