#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the demonstration program: a sample
# document hashed, algorithms judged with the shipped catalogue, and certificates of a small PKI
# (made here with the openssl tool) judged against a directory key store.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target veskapi-demo

DEMO=$ROOT/build/demo
rm -rf "$DEMO"
mkdir -p "$DEMO/keystore/ca" "$DEMO/keystore/crl" "$DEMO/keystore/my" "$DEMO/keystore/addressbook"
echo "Making a test PKI with openssl ..."
./tests/pki/make-pki.sh "$DEMO/pki" >/dev/null 2>&1
cp "$DEMO/pki/root.pem" "$DEMO/pki/inter.pem" "$DEMO/keystore/ca/"
cp "$DEMO/pki/crl-keystore/inter.crl.pem" "$DEMO/keystore/crl/"
echo

cd "$DEMO"
VESKAPI_KEYSTORE="$DEMO/keystore" ../examples/veskapi-demo "$ROOT/data/algorithm-catalogue.xml" "$ROOT/README.md" \
  "$DEMO/veskapi-demo.xml" "$DEMO/veskapi-demo.log" \
  "$DEMO/pki/signer.der" "$DEMO/pki/revoked.der" "$DEMO/pki/expired.der"
