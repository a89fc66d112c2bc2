#!/usr/bin/env bash
# Builds the program's Windows libraries from Debian's own source packages with Debian's mingw-w64:
# Qt 6 (Core, Gui, Widgets, the Windows platform plugin and the Windows styles; host tools are this
# machine's Qt of the same version) and libcurl (Schannel: TLS through the Windows certificate store, no
# OpenSSL), both static, installed under a cache folder outside the checkout:
#
#   $TESSALY_WIN64_CACHE (default ~/.cache/tessaly-win64)
#     qt/  curl/         the installed libraries (Qt's bin/qt-cmake configures a program for Windows),
#                        each with a .tessaly-stamp of what it was built from: a different recipe, patch,
#                        toolchain, host Qt or compiler makes that library stale and the next run rebuilds it
#     toolchain.cmake    the copy of the toolchain file the installed Qt refers to
#     build.log          the last build's output, with its times
#
# Usage: build-windows-deps.sh           build what is missing or stale (about 8 min on 2 cores)
#        build-windows-deps.sh --check   exit 0 when the cache is present and fresh, 1 otherwise; builds nothing
#        build-windows-deps.sh --print-cache   print the cache folder
# Needs root (or sudo) once to add a deb-src entry for the machine's Debian archive when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
CACHE=${TESSALY_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaly-win64}
# Applied in this order; docs/windows.md says what each is for.
PATCHES=(
  "$ROOT/scripts/patches/qtbase-6.4.2-minimal-windows-plugin.patch"
  "$ROOT/scripts/patches/qtbase-6.4.2-xmlstream-cve-2023-37369-38197.patch"
)
TOOLCHAIN=$ROOT/cmake/toolchains/mingw-w64-x86_64.cmake
# JOBS=N in the environment takes fewer cores on a shared machine; the result is the same.
JOBS=${JOBS:-$(nproc)}

# --- The recipe. Changing anything here makes the cache stale. ----------------------------------------

# Module and library features the program does not use, and the system libraries that do not exist for
# Windows here (Qt's bundled zlib, PCRE2, HarfBuzz, libpng and libjpeg are used instead). JPEG and GIF
# stay: ad pictures and a reseller's logo may come in them. Debian's +dfsg tarball
# has no 3rdparty/wintab and mingw-w64 no wintab.h, hence tabletevent.
QT_BASE_OPTS=(
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DINPUT_opengl=no -DFEATURE_relocatable=ON
  -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_testlib=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_glib=OFF
  -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF -DFEATURE_androiddeployqt=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
  -DFEATURE_system_textmarkdownreader=OFF -DFEATURE_system_sqlite=OFF
)
# Smaller code: -Os. No link-time optimisation: Qt compiles with -Wa,-mbig-obj, and the linker plugin
# does not take big-object files, so the modules' fat objects linked as plain code and the slim ones (the
# bundled C libraries, the plugins, the entry point) could not be linked at all.
# No MIME database (the program never asks it) and the small SHA-3 (it hashes with SHA-256 only).
QT_SIZE_OPTS=(-DFEATURE_optimize_size=ON -DFEATURE_mimetype_database=OFF -DFEATURE_sha3_fast=OFF)
# C compiler options: the bundled libjpeg counts bits with the compiler's builtin instead of two 64 KiB
# tables (its JPEG writer, which Qt's plugin links).
QT_C_FLAGS=(-DUSE_CLZ_INTRINSIC)
# Qt classes the program never uses. The window, its styles and dialogs need none of them; leaving them
# out also drops the code that styles and QApplication keep alive for them.
QT_TRIM_OPTS=(
  -DFEATURE_filedialog=OFF -DFEATURE_fontdialog=OFF -DFEATURE_colordialog=OFF
  -DFEATURE_errormessage=OFF -DFEATURE_wizard=OFF -DFEATURE_progressdialog=OFF
  -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF
  -DFEATURE_mdiarea=OFF -DFEATURE_dockwidget=OFF -DFEATURE_toolbox=OFF -DFEATURE_columnview=OFF
  -DFEATURE_treewidget=OFF -DFEATURE_tablewidget=OFF -DFEATURE_listwidget=OFF -DFEATURE_fontcombobox=OFF
  -DFEATURE_keysequenceedit=OFF -DFEATURE_splashscreen=OFF -DFEATURE_syntaxhighlighter=OFF
  -DFEATURE_textbrowser=OFF -DFEATURE_datawidgetmapper=OFF -DFEATURE_commandlinkbutton=OFF
  -DFEATURE_undoview=OFF -DFEATURE_undogroup=OFF -DFEATURE_undostack=OFF -DFEATURE_undocommand=OFF
  -DFEATURE_fscompleter=OFF -DFEATURE_whatsthis=OFF -DFEATURE_style_fusion=OFF
  -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_pdf=OFF -DFEATURE_movie=OFF -DFEATURE_sessionmanager=OFF -DFEATURE_systemtrayicon=OFF
  -DFEATURE_process=OFF -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF
  -DFEATURE_jalalicalendar=OFF -DFEATURE_islamiccivilcalendar=OFF -DFEATURE_hijricalendar=OFF
  -DFEATURE_commandlineparser=OFF -DFEATURE_completer=OFF -DFEATURE_sortfilterproxymodel=OFF
  -DFEATURE_identityproxymodel=OFF -DFEATURE_transposeproxymodel=OFF
  -DFEATURE_concatenatetablesproxymodel=OFF -DFEATURE_filesystemmodel=OFF
  -DFEATURE_picture=OFF -DFEATURE_desktopservices=OFF -DFEATURE_timezone=OFF
  -DFEATURE_regularexpression=OFF
  -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF -DFEATURE_ico=OFF
  -DFEATURE_statusbar=OFF -DFEATURE_statustip=OFF
  -DFEATURE_sizegrip=OFF -DFEATURE_splitter=OFF -DFEATURE_scroller=OFF -DFEATURE_rubberband=OFF
  -DFEATURE_formlayout=OFF
  # Kept though unused: graphicsview (the opacity effect needs it); inputdialog, radiobutton, groupbox,
  # tableview, treeview and tabbar (the Windows styles use them unguarded), toolbar and menubar (so does
  # Widgets' compat/removed_api.cpp), drag and drop (QApplication does not compile without it) and
  # with it XPM pictures. Precompiled headers stay on (Qt's default): they build with this list, and
  # the whole cache took 15.4 CPU minutes with them, 21.9 before without them and with a longer list.
)
# HTTP(S) only, TLS by Schannel with the Windows store, no compression or IDN libraries.
CURL_OPTS=(
  -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON -DHTTP_ONLY=ON
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF
  -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
)
# Raise when the build steps below change in a way the option lists do not show.
# 2: source and build paths mapped out of the libraries (MAP_FLAGS).
RECIPE_VERSION=2

# ------------------------------------------------------------------------------------------------------

# No path of this machine in the libraries (assertion texts, __FILE__): reproducible programs, and
# nothing about the build machine in what ships. Not among the stamped options, so that the cache can move.
MAP_FLAGS="-ffile-prefix-map=$CACHE/="

sha() { sha256sum | cut -c1-64; }
host_qt_version() { dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null; }
mingw_version() { dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null; }

curl_inputs() {
  echo "recipe $RECIPE_VERSION"
  printf '%s\n' "${CURL_OPTS[@]}" | sha
  sha <"$TOOLCHAIN"
  echo "mingw $(mingw_version)"
}

qt_inputs() {
  echo "recipe $RECIPE_VERSION"
  printf '%s\n' "${QT_BASE_OPTS[@]}" "${QT_SIZE_OPTS[@]}" "${QT_C_FLAGS[@]}" "${QT_TRIM_OPTS[@]}" | sha
  cat "${PATCHES[@]}" | sha
  sha <"$TOOLCHAIN"
  echo "host qt6-base $(host_qt_version)"
  echo "mingw $(mingw_version)"
}

# fresh LIBRARY: the library is installed and its stamp records today's inputs.
fresh() {
  local stamp=$CACHE/$1/.tessaly-stamp
  [ -f "$stamp" ] && diff -q <("$1_inputs") <(sed -n '/^# inputs$/,/^# end$/{/^#/d;p}' "$stamp") >/dev/null
}

case "${1:-}" in
  --check) fresh curl && fresh qt; exit ;;
  --print-cache) echo "$CACHE"; exit 0 ;;
  "") ;;
  *) echo "usage: $0 [--check|--print-cache]" >&2; exit 2 ;;
esac

if fresh curl && fresh qt; then
  echo "Windows libraries are up to date in $CACHE"
  exit 0
fi

SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
mkdir -p "$CACHE/src"
exec > >(tee "$CACHE/build.log") 2>&1
started=$(date +%s)
echo "Building Qt and libcurl for Windows into $CACHE ($(date -u +%FT%TZ), $JOBS jobs)"

# A deb-src entry for the Debian archive the machine already uses, when there is none.
add_deb_src() {
  if grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local list=/etc/apt/sources.list.d/tessaly-deb-src.sources
  echo "Adding $list"
  local entries=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas of Debian's archive: the same stanza with Types: deb-src.
    entries+=$(awk 'BEGIN{RS=""; ORS="\n\n"}
      /(^|\n)Types:[^\n]*deb/ && /URIs:[^\n]*debian\.org\/debian([\/ ]|\n|$)/ {
        gsub(/(^|\n)#[^\n]*/, ""); sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f")
  done
  if [ -z "$entries" ] && [ -f /etc/apt/sources.list ]; then
    # One-line format.
    local lines
    lines=$(sed -nE 's/^[[:space:]]*deb[[:space:]]+(.*debian\.org\/debian[/ ].*)$/deb-src \1/p' /etc/apt/sources.list)
    [ -n "$lines" ] && { echo "$lines" | $SUDO tee /etc/apt/sources.list.d/tessaly-deb-src.list >/dev/null; }
  else
    printf '%s' "$entries" | $SUDO tee "$list" >/dev/null
  fi
  $SUDO apt-get update -qq
}

fetch_sources() {
  cd "$CACHE/src"
  local qt_version curl_version
  qt_version=$(host_qt_version)
  [ -n "$qt_version" ] || { echo "qt6-base-dev is not installed (run scripts/install-deps.sh)" >&2; exit 1; }
  # Qt from the same source version as the host's tools (moc, rcc, uic); curl as the archive has it.
  QT_SRC=$CACHE/src/qt6-base-${qt_version%-*}
  if [ ! -f "$QT_SRC/.tessaly-version" ] || [ "$(cat "$QT_SRC/.tessaly-version")" != "$qt_version" ]; then
    rm -rf "$QT_SRC" qt6-base_*
    apt-get source -qq "qt6-base=$qt_version"
    echo "$qt_version" >"$QT_SRC/.tessaly-version"
  fi
  curl_version=$(apt-cache showsrc curl | sed -n 's/^Version: //p' | sort -V | tail -1)
  CURL_SRC=$CACHE/src/curl-$(echo "${curl_version%-*}" | sed 's/^[0-9]*://')
  if [ ! -f "$CURL_SRC/.tessaly-version" ] || [ "$(cat "$CURL_SRC/.tessaly-version")" != "$curl_version" ]; then
    rm -rf "$CACHE"/src/curl-* "$CACHE"/src/curl_*
    apt-get source -qq "curl=$curl_version"
    echo "$curl_version" >"$CURL_SRC/.tessaly-version"
  fi
  if [ ! -f "$QT_SRC/.tessaly-patched" ]; then
    for patch_file in "${PATCHES[@]}"; do
      patch -d "$QT_SRC" -p1 --forward <"$patch_file"
    done
    cat "${PATCHES[@]}" | sha >"$QT_SRC/.tessaly-patched"
  elif [ "$(cat "$QT_SRC/.tessaly-patched")" != "$(cat "${PATCHES[@]}" | sha)" ]; then
    # A changed patch needs pristine sources.
    rm -rf "$QT_SRC"; fetch_sources; return
  fi
  echo "Sources: qt6-base $qt_version, curl $curl_version"
}

# Qt's installed CMake files keep the toolchain file's path: a copy in the cache keeps the cache usable
# when the checkout moves.
install_toolchain() {
  cp "$TOOLCHAIN" "$CACHE/toolchain.cmake.new"
  mv "$CACHE/toolchain.cmake.new" "$CACHE/toolchain.cmake"
}

build_qt() { # options...
  local build=$CACHE/build/qtbase key
  key=$({ qt_inputs; printf '%s\n' "$@"; } | sha)
  rm -rf "$CACHE/qt"
  # An interrupted build of the same inputs and options goes on where it stopped.
  if [ -f "$build/build.ninja" ] && [ "$(cat "$build/.tessaly-key" 2>/dev/null)" = "$key" ]; then
    echo "Resuming the interrupted Qt build in $build"
  else
    rm -rf "$build"
    cmake -S "$QT_SRC" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$CACHE/qt" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DCMAKE_C_FLAGS="$MAP_FLAGS ${QT_C_FLAGS[*]}" -DCMAKE_CXX_FLAGS="$MAP_FLAGS" "$@" || return
    echo "$key" >"$build/.tessaly-key"
  fi
  { grep -E 'Optimize release build for size|Using LTCG|Build type' "$build/config.summary" || true; } &&
    cmake --build "$build" -j "$JOBS" &&
    cmake --install "$build" >/dev/null
}

build_curl() {
  local build=$CACHE/build/curl
  rm -rf "$build" "$CACHE/curl"
  cmake -S "$CURL_SRC" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$CACHE/curl" \
    -DCMAKE_C_FLAGS="$MAP_FLAGS" "${CURL_OPTS[@]}" >/dev/null
  cmake --build "$build" -j "$JOBS"
  cmake --install "$build" >/dev/null
}

# stamp LIBRARY SECONDS DETAIL: records what the installed library was built from.
stamp() {
  {
    echo "# $1 for the Tessaly mini-installer's Windows build, built $(date -u +%FT%TZ) in $2 s with $JOBS jobs"
    echo "# $3"
    echo "# inputs"
    "$1_inputs"
    echo "# end"
  } >"$CACHE/$1/.tessaly-stamp"
}

add_deb_src
fetch_sources
install_toolchain

if ! fresh curl; then
  echo "== libcurl"
  step=$(date +%s)
  build_curl
  stamp curl $(($(date +%s) - step)) "curl $(cat "$CURL_SRC/.tessaly-version")"
fi

# An option that Qt 6.4.2 does not build with is dropped rather than failing the whole cache: first
# every size option, then without the trimmed classes, then the plain configuration.
if ! fresh qt; then
  echo "== Qt"
  step=$(date +%s)
  if build_qt "${QT_BASE_OPTS[@]}" "${QT_SIZE_OPTS[@]}" "${QT_TRIM_OPTS[@]}"; then
    qt_level="size, trimmed"
  else
    echo "!! Qt did not build with the trimmed feature set; retrying without it"
    if build_qt "${QT_BASE_OPTS[@]}" "${QT_SIZE_OPTS[@]}"; then
      qt_level="size"
    else
      echo "!! Qt did not build with the size options; retrying the plain configuration"
      build_qt "${QT_BASE_OPTS[@]}"
      qt_level="plain"
    fi
  fi
  stamp qt $(($(date +%s) - step)) "qt6-base $(cat "$QT_SRC/.tessaly-version") ($qt_level)"
fi
rm -rf "$CACHE/build"

elapsed=$(($(date +%s) - started))
echo "Done in $((elapsed / 60)) min $((elapsed % 60)) s: $CACHE"
