#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the demonstration program: a sample
# document hashed, algorithms judged with the shipped catalogue, a one-page PDF (made here with
# qpdf) signed invisibly and the README signed detached with the key store's own key, both
# signatures, the page signed by pdfsig and a changed copy of it verified end to end with their
# reports, and certificates of a small PKI (made here with the openssl tool) judged against a
# directory key store. Everything lands in build/demo.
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
# The signer's key file: unprotected (an empty password), so it must be the user's own with mode 0600.
openssl pkcs12 -export -in "$DEMO/pki/signer.pem" -inkey "$DEMO/pki/signer.key" -name signer \
  -passout pass: -out "$DEMO/keystore/my/signer.p12"
chmod 0600 "$DEMO/keystore/my/signer.p12"

echo "Making a one-page PDF with qpdf ..."
cat > "$DEMO/rough.pdf" <<'PDF'
%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >> endobj
4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj
5 0 obj << /Length 50 >> stream
BT /F1 24 Tf 72 760 Td (A page to be signed) Tj ET
endstream endobj
trailer << /Size 6 /Root 1 0 R >>
%%EOF
PDF
# qpdf repairs the rough file (no cross-reference table) and says so with exit code 3.
qpdf "$DEMO/rough.pdf" "$DEMO/page.pdf" 2>/dev/null || [ $? -eq 3 ]
qpdf --check "$DEMO/page.pdf" >/dev/null

# A second opinion from outside: the same page signed by poppler's pdfsig with the same key (an NSS
# database made from the PKCS#12 file), to be verified by the library like its own signature.
echo "Signing the page with pdfsig ..."
mkdir -p "$DEMO/nssdb"
certutil -N -d "sql:$DEMO/nssdb" --empty-password
openssl pkcs12 -export -in "$DEMO/pki/signer.pem" -inkey "$DEMO/pki/signer.key" -certfile "$DEMO/pki/inter.pem" \
  -name signer -passout pass:demo -out "$DEMO/nss-signer.p12"
pk12util -i "$DEMO/nss-signer.p12" -d "sql:$DEMO/nssdb" -W demo >/dev/null
pdfsig -nssdir "sql:$DEMO/nssdb" -add-signature -nick signer -reason "signed by pdfsig" \
  -new-signature-field-name Signature1 "$DEMO/page.pdf" "$DEMO/page-pdfsig.pdf" 2>/dev/null
# And a copy whose page grew by one point after signing (MediaBox height 842 becomes 843), which
# must fail.
cp "$DEMO/page-pdfsig.pdf" "$DEMO/page-tampered.pdf"
offset=$(grep -abo "595 842" "$DEMO/page-tampered.pdf" | head -1 | cut -d: -f1)
printf '3' | dd of="$DEMO/page-tampered.pdf" bs=1 seek=$((offset + 6)) conv=notrunc status=none
echo

cd "$DEMO"
VESKAPI_KEYSTORE="$DEMO/keystore" ../examples/veskapi-demo "$ROOT/data/algorithm-catalogue.xml" "$ROOT/README.md" \
  "$DEMO/veskapi-demo.xml" "$DEMO/veskapi-demo.log" \
  --sign "$DEMO/page.pdf" "$DEMO/page-signed.pdf" "$DEMO/README.md.p7s" \
  --verify "$DEMO/page-pdfsig.pdf" --verify "$DEMO/page-tampered.pdf" \
  "$DEMO/pki/signer.der" "$DEMO/pki/revoked.der" "$DEMO/pki/expired.der"
