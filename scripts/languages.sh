#!/usr/bin/env bash
# The shipped languages besides English, one a line, as cmake/Translations.cmake lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
sed -n 's/^set(TESSALY_LANGUAGES \(.*\))$/\1/p' cmake/Translations.cmake | tr ' ' '\n'
