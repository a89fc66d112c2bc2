#!/usr/bin/env bash
# Configures a build of the program for Windows with the Qt and libcurl cache (scripts/build-windows-deps.sh):
# size first (-Os, link-time optimisation over the program's own code), the release's code, no tests.
# Usage: windows-configure.sh SOURCE BUILD [CMAKE OPTION...]   (the vendor's settings go among the options)
set -euo pipefail
SOURCE=$(cd "$1" && pwd)
BUILD=$2
shift 2
CACHE=$("$SOURCE/scripts/build-windows-deps.sh" --print-cache)
"$CACHE/qt/bin/qt-cmake" -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$SOURCE/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DCURL_DIR="$CACHE/curl/lib/cmake/CURL" \
  -DTESSALY_BUILD_TESTS=OFF "$@" >/dev/null
