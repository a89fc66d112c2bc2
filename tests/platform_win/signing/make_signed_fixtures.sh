#!/usr/bin/env bash
# Makes the code-signing fixtures in OUTDIR from the unsigned Windows program PROGRAM, with a test root
# CA made afresh on every run (OpenSSL) and Authenticode signatures (osslsigncode, SHA-256, no time stamp):
#   ca.der          the test root, which the tests put into the Wine prefix's machine Root store
#   publisher.pem/.key  the code-signing certificate of "Tessaly Test Publisher", issued by the root
#   signed.exe      PROGRAM signed by "Tessaly Test Publisher"
#   other.exe       PROGRAM signed by "Other Test Publisher" (issued by the same root)
#   tampered.exe    signed.exe with one byte of its signed headers changed afterwards
#   unsigned.exe    PROGRAM as it is
#   untrusted.exe   PROGRAM signed by a self-made certificate named "Tessaly Test Publisher"
#   unknown.exe     PROGRAM signed by a "Tessaly Test Publisher" certificate from a root nobody trusts
# Usage: make_signed_fixtures.sh OUTDIR PROGRAM
#        make_signed_fixtures.sh --sign OUTDIR IN OUT   signs IN as "Tessaly Test Publisher" into OUT
set -euo pipefail

sign() { # cert key in out
  rm -f "$4"
  osslsigncode sign -certs "$1" -key "$2" -h sha256 -n "Tessaly test fixture" -in "$3" -out "$4" >/dev/null
}

if [ "${1:-}" = "--sign" ]; then
  sign "$2/publisher.pem" "$2/publisher.key" "$3" "$4"
  exit
fi

out=$1
program=$(realpath "$2")
rm -rf "$out"
mkdir -p "$out"
cd "$out"

leaf_ext=$'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n'
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Tessaly Test Root CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der

openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger-ca.key -out stranger-ca.pem -days 30 \
  -subj "/CN=Unknown Test Root CA" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null

issue() { # file-name common-name [issuer]
  local ca=${3:-ca}
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2/O=$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -days 30 -out "$1.pem" \
    -extfile <(printf '%s' "$leaf_ext") 2>/dev/null
}
issue publisher "Tessaly Test Publisher"
issue other "Other Test Publisher"
issue stranger "Tessaly Test Publisher" stranger-ca
openssl req -x509 -newkey rsa:2048 -nodes -keyout selfmade.key -out selfmade.pem -days 30 \
  -subj "/CN=Tessaly Test Publisher/O=Tessaly Test Publisher" -addext "extendedKeyUsage=codeSigning" 2>/dev/null

cp "$program" unsigned.exe
sign publisher.pem publisher.key unsigned.exe signed.exe
sign other.pem other.key unsigned.exe other.exe
sign selfmade.pem selfmade.key unsigned.exe untrusted.exe
sign stranger.pem stranger.key unsigned.exe unknown.exe

# The DOS stub's text lies inside the signed range: changing it leaves a valid program with a signature
# that no longer matches.
cp signed.exe tampered.exe
offset=$(grep -obUa 'This program cannot' tampered.exe | head -1 | cut -d: -f1)
printf 'X' | dd of=tampered.exe bs=1 seek="$offset" conv=notrunc status=none
