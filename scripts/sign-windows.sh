#!/usr/bin/env bash
# Signs the stripped Windows program with the vendor's code-signing certificate (Authenticode, SHA-256,
# osslsigncode).
#
#   scripts/sign-windows.sh [--out SIGNED.exe] [PROGRAM.exe]
#
# PROGRAM.exe defaults to build/win64-app/tessaly-mini-installer.exe (scripts/test-windows.sh makes it).
# Without --out the program is signed in place. Either way the signed file is written beside its target
# first and renamed over it: the target is the old file or the whole signed one, never half of it.
#
# Settings (environment; the certificate and its password never belong in the checkout):
#   TESSALY_SIGN_PKCS12          the PKCS#12 file (.p12/.pfx) with the certificate, its chain and the key
#   TESSALY_SIGN_PASSWORD_FILE   a file holding the PKCS#12 password, read whole (osslsigncode drops the
#                                line breaks at its end, nothing else: a second line is part of the
#                                password), or
#   TESSALY_SIGN_PASSWORD        the password itself: handed to osslsigncode on its standard input and
#                                taken out of the environment first, so that it is neither on a command
#                                line that ps shows nor in osslsigncode's environment
#   TESSALY_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server (osslsigncode -ts); empty: no time stamp,
#                                and the signature ends when the certificate expires
#   TESSALY_SIGN_DESCRIPTION     the description shown in the elevation prompt ("Tessaly Installation")
#   TESSALY_SIGN_INFO_URL        the address shown with it (none by default)
# Exit codes: 0 signed, 1 signing failed, 2 a setting or a file is missing.
set -euo pipefail

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//' >&2
  exit 2
}
fail() {
  echo "sign-windows.sh: $*" >&2
  exit 2
}

root=$(cd "$(dirname "$0")/.." && pwd)
out=
program=
while [ $# -gt 0 ]; do
  case $1 in
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) [ -z "$program" ] || usage; program=$1; shift ;;
  esac
done
program=${program:-$root/build/win64-app/tessaly-mini-installer.exe}
out=${out:-$program}

command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (scripts/install-deps.sh installs it)"
[ -f "$program" ] || fail "no program to sign: $program (scripts/test-windows.sh builds and strips it)"
[ -n "${TESSALY_SIGN_PKCS12:-}" ] || fail "TESSALY_SIGN_PKCS12 is not set: name the PKCS#12 file of the code-signing certificate"
[ -f "$TESSALY_SIGN_PKCS12" ] && [ -r "$TESSALY_SIGN_PKCS12" ] || fail "cannot read the PKCS#12 file $TESSALY_SIGN_PKCS12"

# A key inside the checkout is one `git add` away from the repository.
in_checkout() {
  local path
  path=$(realpath "$1")
  case $path in "$root"/*) ;; *) return 1 ;; esac
  git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || return 1
  ! git -C "$root" check-ignore -q "$path"
}
in_checkout "$TESSALY_SIGN_PKCS12" &&
  fail "the PKCS#12 file $TESSALY_SIGN_PKCS12 lies in the checkout where git would take it: keep it outside"

if [ -n "${TESSALY_SIGN_PASSWORD_FILE:-}" ]; then
  [ -f "$TESSALY_SIGN_PASSWORD_FILE" ] && [ -r "$TESSALY_SIGN_PASSWORD_FILE" ] ||
    fail "cannot read the password file $TESSALY_SIGN_PASSWORD_FILE"
  in_checkout "$TESSALY_SIGN_PASSWORD_FILE" &&
    fail "the password file $TESSALY_SIGN_PASSWORD_FILE lies in the checkout where git would take it: keep it outside"
  password_source=$TESSALY_SIGN_PASSWORD_FILE
elif [ -n "${TESSALY_SIGN_PASSWORD+set}" ]; then
  password_source=-
  password=$TESSALY_SIGN_PASSWORD
else
  fail "no password for $TESSALY_SIGN_PKCS12: set TESSALY_SIGN_PASSWORD_FILE (a file holding it) or TESSALY_SIGN_PASSWORD"
fi
# Exported, the password would reach osslsigncode's environment, which any process of the same user can
# read while it runs: it stays in a variable of this shell only.
unset TESSALY_SIGN_PASSWORD

timestamp=()
if [ -n "${TESSALY_SIGN_TIMESTAMP_URL:-}" ]; then
  case $TESSALY_SIGN_TIMESTAMP_URL in
    http://*|https://*) timestamp=(-ts "$TESSALY_SIGN_TIMESTAMP_URL") ;;
    *) fail "TESSALY_SIGN_TIMESTAMP_URL is not an http(s) address: $TESSALY_SIGN_TIMESTAMP_URL" ;;
  esac
else
  echo "sign-windows.sh: no time stamp (TESSALY_SIGN_TIMESTAMP_URL is empty): the signature will not outlive the certificate" >&2
fi
info_url=()
[ -z "${TESSALY_SIGN_INFO_URL:-}" ] || info_url=(-i "$TESSALY_SIGN_INFO_URL")

out_dir=$(dirname "$out")
[ -d "$out_dir" ] && [ -w "$out_dir" ] || fail "cannot write into $out_dir"
# osslsigncode writes a fresh file; a private folder beside the target keeps the rename on one file system.
work=$(mktemp -d "$out_dir/.sign-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
signed=$work/signed.exe

sign() {
  osslsigncode sign -pkcs12 "$TESSALY_SIGN_PKCS12" -readpass "$password_source" -h sha256 \
    -n "${TESSALY_SIGN_DESCRIPTION:-Tessaly Installation}" "${info_url[@]}" "${timestamp[@]}" \
    -in "$program" -out "$signed"
}
if [ "$password_source" = - ]; then
  # printf is the shell's own: the password is on no process's command line.
  log=$(printf '%s' "$password" | sign 2>&1) || rc=$?
else
  log=$(sign </dev/null 2>&1) || rc=$?
fi
if [ "${rc:-0}" -ne 0 ] || [ ! -s "$signed" ]; then
  echo "sign-windows.sh: osslsigncode could not sign $program (wrong password, or not a PKCS#12 file with a key?):" >&2
  printf '%s\n' "$log" >&2
  exit 1
fi
chmod --reference="$program" "$signed" 2>/dev/null || true
mv -f "$signed" "$out"
echo "Signed $out ($(stat -c %s "$out") bytes, SHA-256${timestamp:+, time stamp from $TESSALY_SIGN_TIMESTAMP_URL})"
