#!/usr/bin/env bash
# Signers whose names are written in many scripts, for the visible signatures that draw them: one
# certificate per case, issued by the test PKI's inter to signer.key by the openssl tool from a
# UTF-8 subject (-utf8: UTF8String values), and a key file of it without password.
#
# usage: make-script-names.sh OUTDIR
# env:   NAMES_PKI_DIR  the folder of make-pki.sh (required)
#        NAMES_CASES    one case a line: "<case>=<common name>"
#
# <case>.der  the certificate: subject C=DE, O=Test PKI, CN=<common name>, valid ten years from
#             the day it is made
# <case>.p12  it and signer.key, with an empty password
set -euo pipefail

OUT=${1:?usage: make-script-names.sh OUTDIR}
P=$(realpath "${NAMES_PKI_DIR:?NAMES_PKI_DIR names the test PKI}")
mkdir -p "$OUT"
cd "$OUT"
printf 'basicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature, nonRepudiation\n' > leaf.cnf

serial=$((0x6000))
while IFS='=' read -r name cn; do
  [ -n "$name" ] || continue
  serial=$((serial + 1))
  # openssl's -subj: "/" ends a value and "+" joins another to the RDN, unless escaped
  value=$(printf '%s' "$cn" | sed 's/[\\/+]/\\&/g')
  openssl req -new -utf8 -key "$P/signer.key" -subj "/C=DE/O=Test PKI/CN=$value" -out "$name.csr"
  openssl x509 -req -in "$name.csr" -CA "$P/inter.pem" -CAkey "$P/inter.key" -set_serial "$serial" -days 3650 \
    -extfile leaf.cnf -out "$name.pem" 2>/dev/null
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
  openssl pkcs12 -export -in "$name.pem" -inkey "$P/signer.key" -out "$name.p12" -passout pass:
  rm "$name.csr"
done <<< "${NAMES_CASES:?NAMES_CASES lists the cases}"
