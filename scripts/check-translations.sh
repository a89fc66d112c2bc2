#!/usr/bin/env bash
# Fails when a shipped language has an entry that is not finished: lupdate runs over a copy of the
# catalogues (so that a text new in the sources counts too) and every unfinished entry is listed with
# its language, context and source. The catalogues themselves are not changed.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missing=0
for lang in $(scripts/languages.sh); do
  if [ -f "resources/translations/tessaly_$lang.ts" ]; then
    cp "resources/translations/tessaly_$lang.ts" "$work/"
  else
    echo "no catalogue for $lang: resources/translations/tessaly_$lang.ts" >&2
    missing=1
  fi
done
scripts/lupdate.sh "$work" 2>"$work/lupdate.log" || { cat "$work/lupdate.log" >&2; exit 1; }
unfinished=$(for ts in "$work"/tessaly_*.ts; do
  lang=$(basename "$ts" .ts); lang=${lang#tessaly_}
  awk -v lang="$lang" '
    /<name>/ { sub(/.*<name>/, ""); sub(/<\/name>.*/, ""); context = $0 }
    /<source>/ { source = $0; sub(/.*<source>/, "", source); sub(/<\/source>.*/, "", source) }
    /type="unfinished"/ { print "  " lang " | " context " | " source }' "$ts"
done)
if [ -n "$unfinished" ]; then
  echo "Unfinished translations (language | context | source):" >&2
  echo "$unfinished" >&2
  exit 1
fi
[ "$missing" -eq 0 ] || exit 1
echo "Translations: every entry of $(scripts/languages.sh | tr '\n' ' ')finished"
