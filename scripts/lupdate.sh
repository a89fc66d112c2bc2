#!/usr/bin/env bash
# Refreshes the catalogues of every shipped language from the sources and the forms (lupdate): the .ts
# files in resources/translations, or in the folder given (which must hold them already, or gets new
# ones). The tessaly_lupdate target runs it; check-translations.sh runs it on a copy.
set -euo pipefail
cd "$(dirname "$0")/.."
TS_DIR=${1:-resources/translations}
LUPDATE=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
for lang in $(scripts/languages.sh); do
  "$LUPDATE" -silent -I src -locations relative -no-obsolete -extensions cpp,h,ui -source-language en \
    -target-language "$lang" src/zklib src/miniinstaller src/app -ts "$TS_DIR/tessaly_$lang.ts"
done
