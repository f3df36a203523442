#!/usr/bin/env bash
# The PDF documents of the embedded-signature checks: those of make-pdfs.sh over the given PKI,
# and beside them, each made by pdfsig or openssl:
#
# usage: make-embedded.sh OUTDIR      env: PDF_PKI_DIR  the folder of make-pki.sh (required)
#
# pdfsig3.pdf        pdfsig2.pdf signed a third time by pdfsig
# pdfsig-flipped.pdf pdfsig1.pdf with one byte of the signed page content changed
# half-broken.pdf    pdfsig2.pdf whose second (last) /Contents no longer starts as CMS: the first
#                    signature stays intact, the second cannot be read
# revoked.pdf        base.pdf signed by pdfsig as the PKI's revoked certificate
# expired.pdf        base.pdf signed by pdfsig as the PKI's expired certificate
# untrusted.pdf      base.pdf signed by pdfsig as a self-signed certificate made here, which no
#                    trusted store holds
# not-a-pdf.pdf      a text file
# encrypted-aes.pdf  base.pdf encrypted by qpdf (AES-256, empty user password), signed by pdfsig
# encrypted-rc4.pdf  the same with RC4-128
# locked.pdf         base.pdf encrypted by qpdf with a user password
set -euo pipefail

OUT=${1:?usage: make-embedded.sh OUTDIR}
P=$(realpath "${PDF_PKI_DIR:?PDF_PKI_DIR names the test PKI}")
bash "$(cd "$(dirname "$0")" && pwd)/make-pdfs.sh" "$OUT" >/dev/null
cd "$OUT"

pdfsig -nssdir sql:nssdb -add-signature -nick signer -reason "third" \
  -new-signature-field-name Sig3 pdfsig2.pdf pdfsig3.pdf 2>/dev/null

# The page content stands before the signature, inside the first signed range.
at=$(grep -abo 'Test document for signing' pdfsig1.pdf | head -n1 | cut -d: -f1)
cp pdfsig1.pdf pdfsig-flipped.pdf
printf 'B' | dd of=pdfsig-flipped.pdf bs=1 seek="$at" conv=notrunc status=none

# No later signature covers the last /Contents, so changing it breaks that signature alone.
/usr/bin/python3 -c '
d = bytearray(open("pdfsig2.pdf", "rb").read())
i = d.rindex(b"/Contents <") + len(b"/Contents <")
d[i:i + 8] = b"ffffffff"
open("half-broken.pdf", "wb").write(d)'

# Each signer joins the NSS database under its own nickname.
nssjoin() {  # nssjoin NICK CERT KEY
  openssl pkcs12 -export -in "$2" -inkey "$3" -name "$1" -passout pass:test123 -out "$1.p12"
  pk12util -i "$1.p12" -d sql:nssdb -W test123 >/dev/null
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -subj "/C=DE/O=Elsewhere/CN=Stranger" \
  -days 3650 -out stranger.pem 2>/dev/null
nssjoin revoked "$P/revoked.pem" "$P/signer.key"
nssjoin expired "$P/expired.pem" "$P/signer.key"
nssjoin stranger stranger.pem stranger.key
for nick in revoked expired stranger; do
  pdfsig -nssdir sql:nssdb -add-signature -nick "$nick" -new-signature-field-name S1 base.pdf "$nick.pdf" 2>/dev/null
done
mv stranger.pdf untrusted.pdf

printf 'This is a letter, not a PDF document.\n' > not-a-pdf.pdf

qpdf --encrypt "" owner 256 -- base.pdf aes.pdf
qpdf --allow-weak-crypto --encrypt "" owner 128 --use-aes=n -- base.pdf rc4.pdf
for kind in aes rc4; do
  pdfsig -nssdir sql:nssdb -add-signature -nick signer -new-signature-field-name S1 $kind.pdf encrypted-$kind.pdf 2>/dev/null
done
qpdf --encrypt user owner 256 -- base.pdf locked.pdf
echo "== embedded-signature PDFs ready"
