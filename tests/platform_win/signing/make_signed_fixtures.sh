#!/usr/bin/env bash
# Makes the code-signing fixtures in OUTDIR from the unsigned Windows program PROGRAM, with two test root
# CAs made afresh on every run (OpenSSL) and Authenticode signatures (osslsigncode, SHA-256, no time stamp).
# The publisher's subject is "CN=Tessaly Test Publisher, O=Tessaly Test Publisher, C=DE".
#   ca.der, ca2.der     the test roots, which the tests put into the Wine prefix's Root store
#   publisher.pem/.key  the publisher's code-signing certificate, issued by the first root
#   signed.exe      PROGRAM signed by the publisher (UTF8String names)
#   printable.exe   PROGRAM signed by a certificate of the same subject in PrintableString names
#   ev.exe          PROGRAM signed by a certificate whose subject also carries an EV certificate's fields:
#                   "CN=Tessaly Test Publisher, O=Tessaly Test\, Publisher GmbH, L=München, ST=Bayern,
#                   C=DE, serialNumber=HRB 12345, jurisdictionC=DE, jurisdictionST=Bayern,
#                   jurisdictionL=München, businessCategory=Private Organization"
#   other.exe       PROGRAM signed by "Other Test Publisher" (issued by the first root)
#   impostor.exe    PROGRAM signed by "CN=Tessaly Test Publisher, O=Impostor Test Organisation, C=DE",
#                   issued by the second root, which is trusted too
#   expired.exe     PROGRAM signed by the publisher's subject on a certificate that expired yesterday
#   noeku.exe       PROGRAM signed by the publisher's subject on a certificate without extended key usage
#   tls.exe         PROGRAM signed by the publisher's subject on a certificate for TLS only
#   tampered.exe    signed.exe with one byte of its signed headers changed afterwards
#   unsigned.exe    PROGRAM as it is
#   untrusted.exe   PROGRAM signed by a self-made certificate of the publisher's subject
#   unknown.exe     PROGRAM signed by a certificate of the publisher's subject from a root nobody trusts
# Usage: make_signed_fixtures.sh OUTDIR PROGRAM
#        make_signed_fixtures.sh --sign OUTDIR IN OUT   signs IN as the publisher into OUT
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

subject="/CN=Tessaly Test Publisher/O=Tessaly Test Publisher/C=DE"
code_signing=$'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n'
no_eku=$'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n'
tls=$'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth,clientAuth\n'
# The names' string type: UTF8String by default, PrintableString where the value allows it with nombstr.
printf '[req]\ndistinguished_name=dn\nstring_mask=%s\n[dn]\n' utf8only >utf8.cnf
printf '[req]\ndistinguished_name=dn\nstring_mask=%s\n[dn]\n' nombstr >printable.cnf

root() { # file-name common-name
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
root ca "Tessaly Test Root CA"
root ca2 "Tessaly Second Test Root CA"
root stranger-ca "Unknown Test Root CA"
openssl x509 -in ca.pem -outform DER -out ca.der
openssl x509 -in ca2.pem -outform DER -out ca2.der

issue() { # file-name subject [issuer [extensions [string-mask]]]
  openssl req -config "${5:-utf8}.cnf" -utf8 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "${3:-ca}.pem" -CAkey "${3:-ca}.key" -CAcreateserial -days 30 \
    -out "$1.pem" -extfile <(printf '%s' "${4:-$code_signing}") 2>/dev/null
}
issue publisher "$subject"
issue printable "$subject" ca "$code_signing" printable
issue ev "/CN=Tessaly Test Publisher/O=Tessaly Test, Publisher GmbH/L=München/ST=Bayern/C=DE/serialNumber=HRB 12345/jurisdictionC=DE/jurisdictionST=Bayern/jurisdictionL=München/businessCategory=Private Organization"
issue other "/CN=Other Test Publisher/O=Other Test Publisher/C=DE"
issue impostor "/CN=Tessaly Test Publisher/O=Impostor Test Organisation/C=DE" ca2
issue stranger "$subject" stranger-ca
issue noeku "$subject" ca "$no_eku"
issue tls "$subject" ca "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -keyout selfmade.key -out selfmade.pem -days 30 \
  -subj "$subject" -addext "extendedKeyUsage=codeSigning" 2>/dev/null

# OpenSSL 3.0's x509 cannot backdate: a minimal CA of the first root issues the expired certificate.
mkdir -p expired-ca
: >expired-ca/index.txt
cat >expired-ca/ca.cnf <<CNF
[ca]
default_ca=expired
[expired]
database=expired-ca/index.txt
new_certs_dir=expired-ca
serial=expired-ca/serial
certificate=ca.pem
private_key=ca.key
default_md=sha256
policy=any
x509_extensions=leaf
[any]
commonName=supplied
[leaf]
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
CNF
openssl rand -hex 8 >expired-ca/serial
openssl req -config utf8.cnf -newkey rsa:2048 -nodes -keyout expired.key -out expired.csr -subj "$subject" 2>/dev/null
openssl ca -batch -config expired-ca/ca.cnf -preserveDN -notext -in expired.csr -out expired.pem \
  -startdate "$(date -u -d '-10 days' +%Y%m%d%H%M%SZ)" -enddate "$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)" 2>/dev/null

cp "$program" unsigned.exe
sign publisher.pem publisher.key unsigned.exe signed.exe
for name in printable ev other impostor expired noeku tls; do
  sign "$name.pem" "$name.key" unsigned.exe "$name.exe"
done
sign selfmade.pem selfmade.key unsigned.exe untrusted.exe
sign stranger.pem stranger.key unsigned.exe unknown.exe

# The DOS stub's text lies inside the signed range: changing it leaves a valid program with a signature
# that no longer matches.
cp signed.exe tampered.exe
offset=$(grep -obUa 'This program cannot' tampered.exe | head -1 | cut -d: -f1)
printf 'X' | dd of=tampered.exe bs=1 seek="$offset" conv=notrunc status=none
