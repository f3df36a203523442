#!/usr/bin/env bash
# Builds SoftHSM2 tokens for the card tests with softhsm2-util, pkcs11-tool and the openssl tool,
# from the test PKI of make-pki.sh.
#
# usage: make-tokens.sh OUTDIR
# env:   PKI_DIR  the folder make-pki.sh wrote (required)
#
# OUTDIR/tokens holds the token files; a test copies the folder and points SOFTHSM2_CONF at a
# configuration naming its copy (tokens change when a test logs in or changes a PIN).
#
#   vesk-card-a  user PIN 1234, SO PIN 12345678
#     id 01  signer key (RSA, imported) and certificate, label "signer"
#     id 02  EC P-256 key generated on the token (never leaves it), label "onboard-ec", and its
#            certificate "CN=Onboard EC" issued by inter (onboard-ec.pem)
#     ---    root certificate without CKA_ID (not listed)
#   vesk-card-b  user PIN 555777, SO PIN 87654321
#     id 01  signer-ec key and certificate, label "erika"
#     id 0A  inter certificate without key (a CA certificate), label "issuing-ca"
#   vesk-card-c  user PIN 246810, SO PIN 13572468: a signature card whose signature keys ask for
#                the PIN before every use (CKA_ALWAYS_AUTHENTICATE), all generated on the token
#     id 01  RSA 2048, always authenticate, label "qes-rsa", certificate "CN=QES RSA" (qes-rsa.pem)
#     id 02  EC P-256, always authenticate, label "qes-ec", certificate "CN=QES EC" (qes-ec.pem)
#     id 03  RSA 2048, an ordinary key, label "auth-rsa", certificate "CN=Auth RSA" (auth-rsa.pem)
set -euo pipefail

OUT=${1:?usage: make-tokens.sh OUTDIR}
PKI=${PKI_DIR:?PKI_DIR must name the test PKI}
MOD=/usr/lib/softhsm/libsofthsm2.so
mkdir -p "$OUT/tokens"
OUT=$(cd "$OUT" && pwd)
export SOFTHSM2_CONF="$OUT/softhsm2.conf"
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n' \
  "$OUT" > "$SOFTHSM2_CONF"
cd "$OUT"

softhsm2-util --init-token --free --label vesk-card-a --pin 1234 --so-pin 12345678 >/dev/null
softhsm2-util --init-token --free --label vesk-card-b --pin 555777 --so-pin 87654321 >/dev/null
softhsm2-util --init-token --free --label vesk-card-c --pin 246810 --so-pin 13572468 >/dev/null

p11() { pkcs11-tool --module "$MOD" "$@" >/dev/null 2>&1; }
writecert() {  # writecert TOKEN PIN PEM ID LABEL
  local token=$1 pin=$2 pem=$3 id=$4 label=$5
  openssl x509 -in "$pem" -outform DER -out cert.der
  p11 --token-label "$token" --login --pin "$pin" --write-object cert.der --type cert \
    ${id:+--id "$id"} --label "$label"
}
importkey() {  # importkey TOKEN PIN KEY ID LABEL
  openssl pkcs8 -topk8 -nocrypt -in "$3" -out key.p8
  softhsm2-util --import key.p8 --token "$1" --pin "$2" --id "$4" --label "$5" >/dev/null
}

cat > onboard.cnf <<'CNF'
[ v3_onboard ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
CNF
# onboard TOKEN PIN ID LABEL CN SERIAL [KEYGEN-OPTIONS...]: a key pair generated on the token and
# its certificate from inter, written beside it as LABEL.pem. The token's key cannot sign a
# request here, so the CA certifies the public key as it stands.
onboard() {
  local token=$1 pin=$2 id=$3 label=$4 cn=$5 serial=$6
  shift 6
  p11 --token-label "$token" --login --pin "$pin" --keypairgen "$@" --id "$id" --label "$label"
  pkcs11-tool --module "$MOD" --token-label "$token" --read-object --type pubkey --id "$id" -o "$label.pub.der" \
    >/dev/null 2>&1
  openssl pkey -pubin -inform DER -in "$label.pub.der" -out "$label.pub.pem"
  openssl req -new -key "$PKI/signer-ec.key" -subj "/C=DE/O=Test PKI/CN=$cn" -out onboard.csr
  openssl x509 -req -in onboard.csr -force_pubkey "$label.pub.pem" -CA "$PKI/inter.pem" -CAkey "$PKI/inter.key" \
    -set_serial "$serial" -days 3650 -extfile onboard.cnf -extensions v3_onboard -out "$label.pem" 2>/dev/null
  writecert "$token" "$pin" "$label.pem" "$id" "$label"
}

# ---- card a
importkey vesk-card-a 1234 "$PKI/signer.key" 01 signer
writecert vesk-card-a 1234 "$PKI/signer.pem" 01 signer
onboard vesk-card-a 1234 02 onboard-ec "Onboard EC" 0x6001 --key-type EC:prime256v1
writecert vesk-card-a 1234 "$PKI/root.pem" "" root-without-id

# ---- card b
importkey vesk-card-b 555777 "$PKI/signer-ec.key" 01 erika
writecert vesk-card-b 555777 "$PKI/signer-ec.pem" 01 erika
writecert vesk-card-b 555777 "$PKI/inter.pem" 0a issuing-ca

# ---- card c
onboard vesk-card-c 246810 01 qes-rsa "QES RSA" 0x6101 --key-type rsa:2048 --always-auth
onboard vesk-card-c 246810 02 qes-ec "QES EC" 0x6102 --key-type EC:prime256v1 --always-auth
onboard vesk-card-c 246810 03 auth-rsa "Auth RSA" 0x6103 --key-type rsa:2048

rm -f cert.der key.p8 onboard.csr onboard.cnf ./*.pub.der
listed=$(pkcs11-tool --module "$MOD" --token-label vesk-card-a --list-objects --type cert 2>/dev/null | grep -c 'Certificate Object')
[ "$listed" = 3 ] || { echo "card a holds $listed certificates" >&2; exit 1; }
always=$(pkcs11-tool --module "$MOD" --token-label vesk-card-c --login --pin 246810 --list-objects --type privkey \
  2>/dev/null | grep -c 'always authenticate')
[ "$always" = 2 ] || { echo "card c holds $always keys that ask for the PIN before every use" >&2; exit 1; }
echo "== tokens ready in $OUT"
