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
# wrapped.pdf        pdfsig1.pdf whose /Contents hex string is written again as a literal string of
#                    the same bytes, which takes half the room; in the room left, still between the
#                    byte ranges, the dictionary gets a /Reason that the signer never saw. The file
#                    keeps its length and every signed byte.
# borrowed.pdf       pdfsig2.pdf whose second /ByteRange names the gap of the first signature, which
#                    holds the hex of the first dictionary's /Contents, not of its own
# revoked.pdf        base.pdf signed by pdfsig as the PKI's revoked certificate
# expired.pdf        base.pdf signed by pdfsig as the PKI's expired certificate
# untrusted.pdf      base.pdf signed by pdfsig as a self-signed certificate made here, which no
#                    trusted store holds
# not-a-pdf.pdf      a text file
# encrypted-aes.pdf  base.pdf encrypted by qpdf (AES-256, empty user password), signed by pdfsig
# encrypted-rc4.pdf  the same with RC4-128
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

# Both edits keep the arithmetic of the byte ranges: the gap has the length of the /Contents hex.
/usr/bin/python3 - <<'PY'
import binascii, re
RANGE = re.compile(rb"/ByteRange \[0 (\d+)\s+(\d+)\s+(\d+)\s*\]")

d = open("pdfsig1.pdf", "rb").read()
b, c, _ = (int(x) for x in RANGE.findall(d)[-1])
gap = d[b:c]
assert gap[:1] == b"<" and gap[-1:] == b">"
literal = b"(" + b"".join(
    {b"(": b"\\(", b")": b"\\)", b"\\": b"\\\\", b"\r": b"\\r", b"\n": b"\\n"}.get(bytes([x]), bytes([x]))
    for x in binascii.unhexlify(gap[1:-1])) + b")"
wrapped = literal + b" /Reason (changed after signing)"
assert len(wrapped) <= len(gap)
open("wrapped.pdf", "wb").write(d[:b] + wrapped.ljust(len(gap)) + d[c:])

d = open("pdfsig2.pdf", "rb").read()
ranges = list(RANGE.finditer(d))
first, last = ranges[0], ranges[-1]
text = b"/ByteRange [0 %s %s %d]" % (first.group(1), first.group(2), len(d) - int(first.group(2)))
assert len(text) <= len(last.group(0))
open("borrowed.pdf", "wb").write(d[:last.start()] + text.ljust(len(last.group(0))) + d[last.end():])
PY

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
echo "== embedded-signature PDFs ready"
