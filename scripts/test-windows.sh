#!/usr/bin/env bash
# The Windows stage of the tests.
#
# 1. Cross-builds the Windows platform layer, its tests, their fixture programs (among them the
#    code-signing fixtures, signed afresh with a test root) and the program's resources (manifest, icon,
#    version block) with mingw-w64 into build/win64, then runs the Windows platform tests under Wine.
# 2. When the Qt and libcurl cache for Windows exists (scripts/build-windows-deps.sh), cross-builds the
#    whole program, the fake setup and the XML check (tools/xml_check) into build/win64-app, strips the program into
#    build/win64-app/tessaly-mini-installer.exe and checks its size against its budget. The road under
#    Wine (tests/wine) runs in the Linux suite against that build. Without the cache this part is skipped,
#    and the output says so.
#
# Exits non-zero when a build step or a test fails, or the program outgrew its budget. Needs the packages
# that scripts/install-deps.sh installs (mingw-w64 compilers, wine64, googletest sources, osslsigncode).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build/win64
APP=$ROOT/build/win64-app
TOOLCHAIN=$ROOT/cmake/toolchains/mingw-w64-x86_64.cmake
# The stripped program may not grow past this without someone deciding so (bytes): 2 % above the
# 11735552 (11.19 MiB) it measured on 2027-01-03 with the cache's recipe 2, the nine languages, resume
# and the backoff; the goal is under 12 MiB.
SIZE_BUDGET=11970263
# The road build's vendor: the local server of tests/wine on 127.0.0.1:8766.
ROAD_URL=http://127.0.0.1:8766
ROAD_PUBLISHER="CN=Tessaly Test Publisher, O=Tessaly Test Publisher, C=DE"

# Debian keeps the 64-bit launcher outside PATH.
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver64 || command -v wineserver)

cmake -S tests/platform_win -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" >/dev/null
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

# A server left by another run of the prefix (the road tests run it on a display) is not this one's.
"$WINESERVER" -k 2>/dev/null || true
rc=0
timeout 600 "$WINE" "$BUILD/bin/platform_wintest.exe" --gtest_brief=1 || rc=$?
"$WINESERVER" -w || true
if [ "$rc" -ne 0 ]; then
  echo "Windows platform tests under Wine FAILED (exit code $rc)" >&2
  exit "$rc"
fi

CACHE=$(scripts/build-windows-deps.sh --print-cache)
if ! scripts/build-windows-deps.sh --check; then
  cat <<MSG
SKIPPED: the Windows program (its cross-build, its size check and the road under Wine in tests/wine):
  the cache of Qt and libcurl for Windows is missing or stale in $CACHE.
  Build it once (about 8 min on 2 cores) with:  scripts/build-windows-deps.sh; ./test.sh does it itself.
MSG
  exit 0
fi

echo "Building the Windows program with the cache in $CACHE"
# strip writes SOURCE_DATE_EPOCH into the PE header (else the time of day): the commit's time.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 1)
export SOURCE_DATE_EPOCH
# configure_app SOURCE BUILD: the vendor addresses are the road tests' server and the setup must be
# signed by the test publisher; the code is the release's.
configure_app() {
  "$ROOT/scripts/windows-configure.sh" "$1" "$2" \
    -DTESSALY_PRODUCT_URL=$ROAD_URL -DTESSALY_COMPANY_URL=$ROAD_URL -DTESSALY_SERVICE_URL=$ROAD_URL \
    -DTESSALY_GA4_HOST=$ROAD_URL -DTESSALY_ALLOW_HTTP_LINKS=ON -DTESSALY_SETUP_PUBLISHER="$ROAD_PUBLISHER"
}
configure_app "$ROOT" "$APP"
cmake --build "$APP" -j "$(nproc)" --target tessaly-mini-installer tessaly-fake-setup tessaly-xml-check
x86_64-w64-mingw32-strip -o "$APP/tessaly-mini-installer.exe" "$APP/src/app/tessaly-mini-installer.exe"

size=$(stat -c %s "$APP/tessaly-mini-installer.exe")
echo "tessaly-mini-installer.exe (stripped): $size bytes ($(awk "BEGIN{printf \"%.2f\", $size/1048576}") MiB)," \
  "budget $SIZE_BUDGET bytes"
if [ "$size" -gt "$SIZE_BUDGET" ]; then
  echo "The Windows program outgrew its budget: see what takes the room with" \
    "scripts/windows-size-report.sh, or raise SIZE_BUDGET in scripts/test-windows.sh on purpose" >&2
  exit 1
fi

# Reproducible: the same sources in another folder (another path length, fresh file dates) build into
# the same bytes. The folder sorts on the other side of /usr from this one, as ld orders input files by
# their paths where it sorts sections (the import tables). Only the program's own code is built again;
# Qt and libcurl come from the cache.
if [[ $ROOT < /usr ]]; then REPRO_PARENT=/var/tmp; else REPRO_PARENT=/tmp; fi
REPRO=$(mktemp -d "$REPRO_PARENT/tessaly-repro.XXXXXX")
trap 'rm -rf "$REPRO"' EXIT
mkdir -p "$REPRO/checkout"
if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$ROOT" ls-files -z --cached --others --exclude-standard | tar -C "$ROOT" --null -T - -cf - |
    tar -C "$REPRO/checkout" -xmf -
else
  tar -C "$ROOT" --exclude=./build -cf - . | tar -C "$REPRO/checkout" -xmf -
fi
echo "Building the Windows program a second time in $REPRO to check that it is reproducible"
configure_app "$REPRO/checkout" "$REPRO/b"
cmake --build "$REPRO/b" -j "$(nproc)" --target tessaly-mini-installer >/dev/null
x86_64-w64-mingw32-strip -o "$REPRO/tessaly-mini-installer.exe" "$REPRO/b/src/app/tessaly-mini-installer.exe"
if ! difference=$(cmp "$APP/tessaly-mini-installer.exe" "$REPRO/tessaly-mini-installer.exe" 2>&1); then
  # The first differing byte past the PE header's checksum (file offsets 216-219), which any change moves,
  # and the section that holds it.
  offset=$(cmp -l "$APP/tessaly-mini-installer.exe" "$REPRO/tessaly-mini-installer.exe" 2>/dev/null |
    awk '$1 < 217 || $1 > 220 { print $1 - 1; exit }' || true)
  section=$(x86_64-w64-mingw32-objdump -h "$APP/tessaly-mini-installer.exe" | awk -v at="${offset:--1}" '
    function hex(s,  n, i) { n = 0; for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return n }
    /^ *[0-9]+ \./ { size = hex($3); off = hex($6)
      if (off > 0 && at >= off && at < off + size) { printf "in %s, %d bytes into it", $2, at - off; found = 1 } }
    END { if (!found) print "in the headers or the file size" }' || true)
  echo "NOT REPRODUCIBLE: the Windows program built in $REPRO differs from $APP ($difference);" \
    "the first difference past the checksum is at offset ${offset:-none} ($section). Compare them with" \
    "cmp -l, x86_64-w64-mingw32-objdump -x, or a link map (-Wl,-Map)" >&2
  exit 1
fi
echo "Reproducible: the second build in $REPRO is byte-identical ($size bytes)"
