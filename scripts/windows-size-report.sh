#!/usr/bin/env bash
# What takes the room in the Windows program: its sections, then its code and data by owner (Qt Core,
# Gui, Widgets and the Windows plugin, the bundled third-party libraries, libcurl, the C++ runtime, the
# program itself), from the symbols of the unstripped link. Link-time optimisation merges the objects, so
# owners come from symbol names: Qt classes by the header that declares them in the cache's Qt.
# Usage: windows-size-report.sh [UNSTRIPPED.exe]   (default: build/win64-app/src/app/tessaly-mini-installer.exe)
set -euo pipefail
cd "$(dirname "$0")/.."
EXE=${1:-build/win64-app/src/app/tessaly-mini-installer.exe}
QT=$(scripts/build-windows-deps.sh --print-cache)/qt
# Debian's awk (mawk) has no strtonum.
HEX='function hex(s,  n, i) { n = 0; for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", tolower(substr(s, i, 1))) - 1; return n }'

echo "== Sections of $EXE"
x86_64-w64-mingw32-objdump -h "$EXE" | awk "$HEX"' /^ *[0-9]+ \./ {printf "%-10s %9.1f KiB\n", $2, hex($3) / 1024}'

echo "== Symbols by owner (KiB; what the symbol table does not cover stays unattributed)"
# Qt class -> module, from the public and private headers of the installed Qt.
classes=$(mktemp)
trap 'rm -f "$classes"' EXIT
for module in Core Gui Widgets; do
  find "$QT/include/Qt$module" -name 'q*.h' -printf '%f\n' | sed -E "s/^(q[a-z0-9]*)(_p)?\\.h$/\\1 Qt$module/"
done | sort -u >"$classes"

x86_64-w64-mingw32-nm --size-sort -S -C "$EXE" | awk -v classes="$classes" "$HEX"'
  BEGIN { while ((getline line < classes) > 0) { split(line, f, " "); module[f[1]] = f[2] } }
  {
    size = hex($2); name = $0; sub(/^[0-9a-f]+ [0-9a-f]+ . /, "", name)
    owner = "other"
    if (name ~ /^(mi|zk|app|platform|fakesetup)::/ || name ~ /(^| )(T[A-Z][A-Za-z]+)::/) owner = "the program"
    else if (name ~ /^(hb_|_hb_|OT::|AAT::|CFF::|graph::)/) owner = "HarfBuzz (Qt Gui)"
    else if (name ~ /^(pcre2_|_pcre2)/) owner = "PCRE2 (Qt Core)"
    else if (name ~ /^(png_|qt_png)/) owner = "libpng (Qt Gui)"
    else if (name ~ /^(jpeg_|jinit_|jcopy_|jdiv_|jround_|jzero_)/) owner = "libjpeg (JPEG plugin)"
    else if (name ~ /^(z_|inflate|deflate|crc32|adler32|zlib|_tr_)/) owner = "zlib (Qt Core)"
    else if (name ~ /^(double_conversion::)/) owner = "double-conversion (Qt Core)"
    else if (name ~ /^(Curl_|curl_|Curl|_curl|schannel|sspi)/) owner = "libcurl"
    else if (name ~ /^(std::|__gnu_cxx::|__cxxabiv1::|operator new|operator delete|typeinfo|vtable for std|__cxa|_Unwind|__gxx|d_|__mingw|_pei386|__emutls)/) owner = "C/C++ runtime"
    else if (name ~ /^(nlohmann::)/) owner = "nlohmann JSON"
    else {
      # The first Q-class named in the symbol, without Private or Data.
      if (match(name, /Q[A-Z][A-Za-z0-9]*/)) {
        cls = tolower(substr(name, RSTART, RLENGTH)); sub(/(private|data)$/, "", cls)
        if (cls in module) owner = module[cls]
        else owner = "Qt (other)"
      } else if (name ~ /^qt_|^q[A-Z]/) owner = "Qt (other)"
    }
    total[owner] += size; all += size
  }
  END {
    for (o in total) printf "%9.1f  %s\n", total[o] / 1024, o
    printf "%9.1f  %s\n", all / 1024, "= all symbols"
  }' | sort -rn
