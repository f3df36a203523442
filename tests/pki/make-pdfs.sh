#!/usr/bin/env bash
# Signed PDF documents made by independent tools, for the tests of PDF signature reading.
#
# usage: make-pdfs.sh OUTDIR      env: PDF_PKI_DIR  the folder of make-pki.sh (required)
#
# base.pdf         one page, written by qpdf
# pdfsig1.pdf      base.pdf signed by pdfsig (NSS database holding the test signer), adbe.pkcs7.detached
# pdfsig2.pdf      pdfsig1.pdf signed again by pdfsig (incremental update)
# podofo.pdf       base.pdf signed by podofosign (UTF-8 reason "Geprüft", SHA-256)
# three.pdf        pdfsig2.pdf signed a third time, by podofosign
# The rest are incremental updates of base.pdf written below, each /Contents made by openssl over
# the byte range (cms, dgst or ts); pdfsig and openssl check the valid ones before they are kept:
# cades.pdf        ETSI.CAdES.detached without signed attributes (so without signing time),
#                  /Name in UTF-16BE, /Location in UTF-8, /Reason in PDFDocEncoding
# cades2.pdf       cades.pdf with a second CAdES signature whose field stands first in /Fields
# doc-ts.pdf       cades.pdf with a document timestamp (ETSI.RFC3161, its own TSA certificate)
# sha1.pdf         adbe.pkcs7.sha1: CMS (SHA-256 signer digest) enveloping the SHA-1 of the range
# rsa-sha1.pdf     adbe.x509.rsa_sha1: PKCS#1 signature as an OCTET STRING, signer in /Cert
# rsa-dated.pdf    adbe.x509.rsa_sha1 as rsa-sha1.pdf, with a signing date
# nocert.pdf       ETSI.CAdES.detached whose CMS carries no certificates
# revoked-early.pdf ETSI.CAdES.detached by the revoked certificate, dated before its revocation
# unsigned.pdf     a /Sig field without a value beside a text field
# Damaged copies of cades.pdf: flipped.pdf (a byte of the signed range changed), garbage.pdf
# (/Contents not DER), shifted.pdf, overlap.pdf, outside.pdf, negative.pdf (/ByteRange moved,
# overlapping, past the end, negative), appended.pdf (bytes after the signature).
#
# With PDF_SET=bench it makes, beside the NSS database, only the documents of the benchmark:
# sig1.pdf, sig10.pdf, sig50.pdf (CAdES signatures by incremental update), big.pdf (one
# signature over a document of some 200 MB, nearly all of it one stream of random bytes) and
# big-contents.pdf (some 200 MB too: one signature whose /Contents is 100 MiB of hex, the CMS
# padded with zeros, over a stream of 100 MiB), pdfsig10.pdf (ten signatures by pdfsig, each an
# incremental update; pdfsig1.pdf and pdfsig2.pdf are its first two) and trunc-8.pdf, trunc-50.pdf
# (a document cut at some 8.4 and 50 MB, inside a stream of random bytes: no cross-reference data,
# no "startxref", no "%%EOF") and the documents of PDF_SET=objstm. With PDF_SET=objstm, beside the
# NSS database, pdfsig1.pdf and pdfsig2.pdf, documents whose objects lie in object streams, each
# signed once by pdfsig:
# objstm-manual.pdf  R's reference manual as Debian's r-doc-pdf ships it (pdfTeX, 2,415 pages,
#                    59,470 objects, 56,439 of them in 565 object streams, 6.5 MB)
# objstm-pages.pdf   4,000 pages of small objects (each page its own content stream, font, link
#                    with its action and text note) written by qpdf --object-streams=generate
#                    (24,284 objects, 20,082 of them in 201 object streams, 0.9 MB)
# With PDF_SET=large only large.pdf: one signature over a document of some 120 MB, nearly all of
# it a stream of zero bytes.
# With PDF_SET=open, beside the NSS database, base.pdf, pdfsig1.pdf and pdfsig2.pdf, the documents
# of bench_pdf_open that open-bench-pdfs.py writes (its NAMEs in PDF_OPEN_NAMES, all when empty):
# signed PDFs whose cross-reference data lists up to 8,000,000 entries, of 200,000 pages, of
# 100,000 fields in one object stream, and with a /Contents of 100 MiB of hex.
set -euo pipefail

OUT=${1:?usage: make-pdfs.sh OUTDIR}
P=$(realpath "${PDF_PKI_DIR:?PDF_PKI_DIR names the test PKI}")
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$OUT"
cd "$OUT"

# ---- base document
cat > rough.pdf <<'PDF'
%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >> endobj
4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj
5 0 obj << /Length 60 >> stream
BT /F1 24 Tf 72 760 Td (Test document for signing) Tj ET
endstream endobj
trailer << /Size 6 /Root 1 0 R >>
%%EOF
PDF
qpdf --object-streams=disable --stream-data=uncompress rough.pdf base.pdf 2>/dev/null || [ $? -eq 3 ]
qpdf --check base.pdf >/dev/null

# ---- pdfsig
mkdir -p nssdb
certutil -N -d sql:nssdb --empty-password
openssl pkcs12 -export -in "$P/signer.pem" -inkey "$P/signer.key" -certfile "$P/inter.pem" -name signer \
  -passout pass:test123 -out signer.p12
pk12util -i signer.p12 -d sql:nssdb -W test123 >/dev/null
certutil -A -d sql:nssdb -n "Test Root CA" -t "CT,C,C" -i "$P/root.pem"
pdfsig -nssdir sql:nssdb -add-signature -nick signer -reason "peer test" \
  -new-signature-field-name Sig1 base.pdf pdfsig1.pdf 2>/dev/null
pdfsig -nssdir sql:nssdb -add-signature -nick signer \
  -new-signature-field-name Sig2 pdfsig1.pdf pdfsig2.pdf 2>/dev/null
if [ "${PDF_SET:-}" = open ]; then
  cp "$P/signer.pem" "$P/signer.key" "$P/inter.pem" "$P/root.pem" .
  # shellcheck disable=SC2086
  /usr/bin/python3 "$HERE/open-bench-pdfs.py" . ${PDF_OPEN_NAMES:-}
  echo "== open benchmark PDFs ready"
  exit 0
fi
if [ "${PDF_SET:-}" = bench ] || [ "${PDF_SET:-}" = objstm ]; then
  manual=/usr/share/R/doc/manual/refman.pdf
  [ -f "$manual" ] || { echo "$manual is missing: scripts/setup.sh installs r-doc-pdf" >&2; exit 1; }
  pdfsig -nssdir sql:nssdb -add-signature -nick signer -reason "peer test" \
    -new-signature-field-name Sig1 "$manual" objstm-manual.pdf 2>/dev/null
  # Every page refers to objects of its own, as a long generated report's pages do; qpdf moves all
  # but the streams into object streams of 100 objects each.
  /usr/bin/python3 - pages-rough.pdf 4000 <<'PY'
import sys
path, pages = sys.argv[1], int(sys.argv[2])
per_node = 50
nodes = (pages + per_node - 1) // per_node
first_page = 3 + nodes
def num(page, k):  # page, contents, font, link, its action, note
    return first_page + 6 * page + k
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (3 + n) for n in range(nodes)), pages)}
for n in range(nodes):
    kids = range(n * per_node, min(pages, (n + 1) * per_node))
    objs[3 + n] = b"<< /Type /Pages /Parent 2 0 R /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % num(i, 0) for i in kids), len(kids))
for i in range(pages):
    page, contents, font, link, action, note = (num(i, k) for k in range(6))
    objs[page] = (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 %d 0 R >> >>"
                  b" /Contents %d 0 R /Annots [%d 0 R %d 0 R] >>" % (3 + i // per_node, font, contents, link, note))
    text = b"BT /F1 12 Tf 72 770 Td (Page %d of %d) Tj 0 -16 Td (Section %d, paragraph %d) Tj ET" % (
        i + 1, pages, i // 10 + 1, i % 10 + 1)
    objs[contents] = b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream"
    objs[font] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Name /F%d >>" % (i + 1)
    objs[link] = b"<< /Type /Annot /Subtype /Link /Rect [72 760 200 784] /Border [0 0 0] /A %d 0 R >>" % action
    objs[action] = b"<< /S /URI /URI (https://example.org/page/%d) >>" % (i + 1)
    objs[note] = b"<< /Type /Annot /Subtype /Text /Rect [500 760 520 780] /Contents (Note %d) /Open false >>" % (i + 1)
out = bytearray(b"%PDF-1.7\n")
offsets = {}
for n in sorted(objs):
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % offsets[n] for n in range(1, len(objs) + 1))
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(path, "wb").write(out)
PY
  qpdf --object-streams=generate pages-rough.pdf pages-objstm.pdf
  pdfsig -nssdir sql:nssdb -add-signature -nick signer -reason "peer test" \
    -new-signature-field-name Sig1 pages-objstm.pdf objstm-pages.pdf 2>/dev/null
  rm pages-rough.pdf pages-objstm.pdf
fi
[ "${PDF_SET:-}" = objstm ] && { echo "== object stream PDFs ready"; exit 0; }
if [ "${PDF_SET:-}" = bench ]; then
  # pdfsig10.pdf: eight more signatures by pdfsig over pdfsig2.pdf, each an incremental update
  prev=pdfsig2.pdf
  for i in 3 4 5 6 7 8 9 10; do
    pdfsig -nssdir sql:nssdb -add-signature -nick signer \
      -new-signature-field-name "Sig$i" "$prev" "pdfsig$i.pdf" 2>/dev/null
    [ "$prev" = pdfsig2.pdf ] || rm "$prev"
    prev=pdfsig$i.pdf
  done
fi

# ---- podofosign
podofosign -in base.pdf -out podofo.pdf -cert "$P/signer.pem" -pkey "$P/signer.key" -digest SHA256 \
  -reason "Geprüft" -field-name PF1 >/dev/null
podofosign -in pdfsig2.pdf -out three.pdf -cert "$P/signer.pem" -pkey "$P/signer.key" -digest SHA256 \
  -field-name PF3 >/dev/null

# ---- a TSA for the document timestamp
cat > tsa.cnf <<'EOF'
[ v3_tsa ]
basicConstraints = critical, CA:FALSE
keyUsage         = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial                 = tsa-serial
signer_cert            = tsa.pem
certs                  = tsa-chain.pem
signer_key             = tsa.key
signer_digest          = sha256
default_policy         = 1.2.3.4.1
digests                = sha256
accuracy               = secs:1
ess_cert_id_chain      = no
ess_cert_id_alg        = sha256
EOF
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out tsa.key 2>/dev/null
openssl req -new -key tsa.key -subj "/C=DE/O=Test PKI/CN=Test TSA" -out tsa.csr
openssl x509 -req -in tsa.csr -CA "$P/inter.pem" -CAkey "$P/inter.key" -set_serial 0x7001 \
  -days 3650 -extfile tsa.cnf -extensions v3_tsa -out tsa.pem 2>/dev/null
cat "$P/inter.pem" > tsa-chain.pem
echo 01 > tsa-serial

# ---- incremental updates signed by openssl
cp "$P/signer.pem" "$P/signer.key" "$P/inter.pem" "$P/root.pem" "$P/revoked.pem" .
/usr/bin/python3 - <<'PY'
import binascii, hashlib, os, re, subprocess, sys

def run(*cmd, data=None):
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout

def der_cert():
    return run("openssl", "x509", "-in", "signer.pem", "-outform", "DER")

def utf16(s):
    return b"<FEFF" + binascii.hexlify(s.encode("utf-16-be")).upper() + b">"

class Doc:
    """A PDF and what the next incremental update needs to know of it."""
    def __init__(self, data):
        self.data = bytes(data)
        self.size = int(re.findall(rb"/Size (\d+)", data)[-1])
        self.root = int(re.findall(rb"/Root (\d+) 0 R", data)[-1])
        self.prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
        self.catalog = re.search(rb"\n%d 0 obj\s*(<<.*?>>)\s*endobj" % self.root, data, re.S).group(1)
        self.fields = []
        self.form = None

    def update(self, objects):
        out = bytearray(self.data)
        if not out.endswith(b"\n"):
            out += b"\n"
        offsets = {}
        for num, body in objects:
            offsets[num] = len(out)
            out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n"
        for num in sorted(offsets):
            out += b"%d 1\n%010d 00000 n \n" % (num, offsets[num])
        size = max([self.size] + [n + 1 for n in offsets])
        out += b"trailer\n<< /Size %d /Root %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
            size, self.root, self.prev, xref)
        d = Doc.__new__(Doc)
        d.data, d.size, d.root, d.prev, d.catalog = bytes(out), size, self.root, xref, self.catalog
        d.fields, d.form = list(self.fields), self.form
        return d

PLACEHOLDER = 8192  # bytes reserved in /Contents

def add_field(doc, value_entries, first=False, sign=None, field_name=b"S", kind=b"/Sig", room=PLACEHOLDER):
    """Appends a signature field whose value dictionary holds value_entries, a /ByteRange and a
    /Contents placeholder of `room` bytes; sign(signed bytes) gives the bytes for /Contents."""
    n = doc.size
    value, field = n, n + 1
    form = doc.form or n + 2
    fields = ([field] + doc.fields) if first else (doc.fields + [field])
    objs = [
        (value, b"<< /Type " + kind + b" " + value_entries +
                b" /ByteRange [0 /********** /********** /**********]" +
                b" /Contents <" + b"0" * (2 * room) + b"> >>"),
        (field, b"<< /FT /Sig /T (" + field_name + b") /V %d 0 R /Type /Annot /Subtype /Widget"
                b" /Rect [0 0 0 0] /F 132 >>" % value),
        (form, b"<< /Fields [" + b" ".join(b"%d 0 R" % f for f in fields) + b"] /SigFlags 3 >>"),
    ]
    if doc.form is None:
        objs.append((doc.root, doc.catalog[:-2] + b" /AcroForm %d 0 R >>" % form))
    d = doc.update(objs)
    d.fields, d.form = fields, form
    data = bytearray(d.data)
    start = data.rindex(b"/Contents <") + len(b"/Contents ")
    end = start + 2 * room + 2
    br = b"/ByteRange [0 %d %d %d]" % (start, end, len(data) - end)
    ph = data.rindex(b"/ByteRange [0 /")
    old = data[ph:data.index(b"]", ph) + 1]
    data[ph:ph + len(old)] = br.ljust(len(old))
    signed = bytes(data[:start] + data[end:])
    blob = sign(signed)
    assert len(blob) <= room
    data[start + 1:start + 1 + 2 * len(blob)] = binascii.hexlify(blob)
    d.data = bytes(data)
    return d

def cms_detached(signed):
    open("range.bin", "wb").write(signed)
    return run("openssl", "cms", "-sign", "-binary", "-noattr", "-md", "sha256", "-in", "range.bin",
               "-signer", "signer.pem", "-inkey", "signer.key", "-certfile", "inter.pem", "-outform", "DER")

def cms_detached_by(cert):
    def sign(signed):
        open("range.bin", "wb").write(signed)
        return run("openssl", "cms", "-sign", "-binary", "-noattr", "-md", "sha256", "-in", "range.bin",
                   "-signer", cert, "-inkey", "signer.key", "-certfile", "inter.pem", "-outform", "DER")
    return sign

def cms_nocerts(signed):
    open("range.bin", "wb").write(signed)
    return run("openssl", "cms", "-sign", "-binary", "-noattr", "-nocerts", "-md", "sha256", "-in", "range.bin",
               "-signer", "signer.pem", "-inkey", "signer.key", "-outform", "DER")

def cms_sha1(signed):
    open("range.sha1", "wb").write(hashlib.sha1(signed).digest())
    return run("openssl", "cms", "-sign", "-binary", "-nodetach", "-md", "sha256", "-in", "range.sha1",
               "-signer", "signer.pem", "-inkey", "signer.key", "-certfile", "inter.pem", "-outform", "DER")

def rsa_sha1(signed):
    open("range.bin", "wb").write(signed)
    sig = run("openssl", "dgst", "-sha1", "-sign", "signer.key", "range.bin")
    open("sig.bin", "wb").write(sig)
    return run("openssl", "asn1parse", "-genstr", "FORMAT:HEX,OCTETSTRING:" + sig.hex(), "-noout", "-out", "/dev/stdout")

def timestamp(signed):
    open("range.bin", "wb").write(signed)
    run("openssl", "ts", "-query", "-data", "range.bin", "-sha256", "-cert", "-out", "ts.tsq")
    run("openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", "ts.tsq", "-token_out", "-out", "ts.tst")
    return open("ts.tst", "rb").read()

base = Doc(open("base.pdf", "rb").read())
if os.environ.get("PDF_SET") == "large":
    payload = b"<< /Length %d >>\nstream\n" % (120 << 20) + bytes(120 << 20) + b"\nendstream"
    large = base.update([(base.size, payload), (base.root, base.catalog[:-2] + b" /Payload %d 0 R >>" % base.size)])
    large.catalog = base.catalog[:-2] + b" /Payload %d 0 R >>" % base.size
    open("large.pdf", "wb").write(add_field(large, b"/Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached"
                                            b" /M (D:20250301120000Z)", sign=cms_detached, field_name=b"L").data)
    os.remove("range.bin")
    sys.exit(0)
if os.environ.get("PDF_SET") == "bench":
    # sigN.pdf: N signatures by incremental update; big.pdf: one signature over some 200 MB
    doc = base
    for i in range(50):
        doc = add_field(doc, b"/Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /M (D:20250301120000Z)"
                             b" /Name (Max M\\374ller)",
                        sign=cms_detached, field_name=b"B%d" % i)
        if i + 1 in (1, 10, 50):
            open("sig%d.pdf" % (i + 1), "wb").write(doc.data)
    # big.pdf: a stream of 200 MiB; big-contents.pdf: a stream of 100 MiB and a signature whose
    # /Contents reserves 50 MiB (100 MiB of hex), nearly all of it the zeros behind the CMS
    block = os.urandom(1 << 20)
    def carrying(mib):
        payload = b"<< /Length %d >>\nstream\n" % (mib << 20) + block * mib + b"\nendstream"
        d = base.update([(base.size, payload), (base.root, base.catalog[:-2] + b" /Payload %d 0 R >>" % base.size)])
        d.catalog = base.catalog[:-2] + b" /Payload %d 0 R >>" % base.size
        return d
    for name, mib, room in (("big", 200, PLACEHOLDER), ("big-contents", 100, 50 << 20)):
        open(name + ".pdf", "wb").write(add_field(carrying(mib), b"/Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached"
                                                  b" /M (D:20250301120000Z) /Name (Max M\\374ller)",
                                                  sign=cms_detached, field_name=b"Big", room=room).data)
    # trunc-8.pdf, trunc-50.pdf: a one-page document carrying a stream of random bytes, cut inside
    # the stream at some 8.4 and 50 MB, so that it holds no cross-reference data, "startxref" or
    # "%%EOF"
    objects = base.data[:base.data.rindex(b"\nxref") + 1]
    for name, size in (("trunc-8", 8_400_000), ("trunc-50", 50_000_000)):
        head = objects + b"%d 0 obj\n<< /Length %d >>\nstream\n" % (base.size, 2 * size)
        data = head + block * ((size - len(head)) // len(block) + 1)
        data = data[:size]
        assert b"%%EOF" not in data and b"startxref" not in data
        open(name + ".pdf", "wb").write(data)
    os.remove("range.bin")
    sys.exit(0)
names = (b"/Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /M (D:20250301120000+01'00')"
         b" /Name " + utf16("Max Müller") + b" /Location <EFBBBF" +
         binascii.hexlify("Köln".encode()).upper() + b"> /Reason (Gepr\\374ft \\240)")
cades = add_field(base, names, sign=cms_detached, field_name=b"C1")
open("cades.pdf", "wb").write(cades.data)
cades2 = add_field(cades, b"/Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /Name (Second)",
                   first=True, sign=cms_detached, field_name=b"C2")
open("cades2.pdf", "wb").write(cades2.data)
ts = add_field(cades, b"/SubFilter /ETSI.RFC3161", sign=timestamp, field_name=b"TS", kind=b"/DocTimeStamp")
open("doc-ts.pdf", "wb").write(ts.data)
open("sha1.pdf", "wb").write(add_field(base, b"/Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.sha1",
                                       sign=cms_sha1, field_name=b"H1").data)
open("rsa-dated.pdf", "wb").write(add_field(
    base, b"/Filter /Adobe.PPKLite /SubFilter /adbe.x509.rsa_sha1 /M (D:20250301120000Z)"
          b" /Cert <" + binascii.hexlify(der_cert()) + b">", sign=rsa_sha1, field_name=b"R2").data)
rsa = add_field(base, b"/Filter /Adobe.PPKLite /SubFilter /adbe.x509.rsa_sha1 /Cert <" +
                binascii.hexlify(der_cert()) + b">", sign=rsa_sha1, field_name=b"R1")
open("rsa-sha1.pdf", "wb").write(rsa.data)
open("revoked-early.pdf", "wb").write(add_field(
    base, b"/Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /M (D:20240301120000Z) /Name (Revoked Signer)",
    sign=cms_detached_by("revoked.pem"), field_name=b"E1").data)
open("nocert.pdf", "wb").write(add_field(base, b"/Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached",
                                         sign=cms_nocerts, field_name=b"N1").data)

# one signature per date text, in this order
dated = base
for i, m in enumerate([b"D:20100215103000+01'00'", b"D:20100215103000-05'30'", b"D:20100215103000Z",
                       b"D:20100215103000+01", b"D:20100215103000+01'00", b"D:20100215103000",
                       b"D:2010021510300", b"D:20101315103000+01'00'", b"20100215103000+01'00'",
                       b"D:20100215103000X01'00'"]):
    dated = add_field(dated, b"/Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /M (" + m + b")",
                      sign=cms_detached, field_name=b"D%d" % i)
open("dates.pdf", "wb").write(dated.data)

# a /Sig field without value and a text field
u = base.update([(base.size, b"<< /FT /Sig /T (Empty) >>"), (base.size + 1, b"<< /FT /Tx /T (Text) /V (x) >>"),
                 (base.size + 2, b"<< /Fields [%d 0 R %d 0 R] >>" % (base.size, base.size + 1)),
                 (base.root, base.catalog[:-2] + b" /AcroForm %d 0 R >>" % (base.size + 2))])
open("unsigned.pdf", "wb").write(u.data)

# damaged copies of cades.pdf
data = cades.data
m = re.search(rb"/ByteRange \[0 (\d+) (\d+) (\d+)\] *", data)
b, c, d = (int(x) for x in m.groups())
def with_range(r):
    text = b"/ByteRange [%s]" % r
    assert len(text) <= len(m.group(0))
    return data[:m.start()] + text.ljust(len(m.group(0))) + data[m.end():]
i = data.index(b"Test document")
open("flipped.pdf", "wb").write(data[:i] + b"B" + data[i + 1:])
open("garbage.pdf", "wb").write(data[:b + 1] + b"ff" * 20 + data[b + 41:])
open("shifted.pdf", "wb").write(with_range(b"1 %d %d %d" % (b - 1, c, d)))
open("overlap.pdf", "wb").write(with_range(b"0 %d %d %d" % (b, c - 100, d + 100)))
open("outside.pdf", "wb").write(with_range(b"0 %d %d %d" % (b, c, d + 1)))
open("negative.pdf", "wb").write(with_range(b"0 %d -%d %d" % (b, c, d)))
open("appended.pdf", "wb").write(data + b"% appended after signing\n")
PY

[ "${PDF_SET:-}" = bench ] && { echo "== benchmark PDFs ready"; exit 0; }
[ "${PDF_SET:-}" = large ] && { echo "== large PDF ready"; exit 0; }

# ---- cross-checks of what was made
for f in cades cades2 doc-ts sha1 rsa-sha1 rsa-dated nocert unsigned; do qpdf --check "$f.pdf" >/dev/null; done
for f in pdfsig2 podofo cades2 three; do
  out=$(pdfsig -nssdir sql:nssdb -no-ocsp "$f.pdf" 2>/dev/null)
  if echo "$out" | grep -q 'Signature is Invalid\|Digest Mismatch'; then echo "$f: $out"; exit 1; fi
done
openssl ts -verify -data <(/usr/bin/python3 -c '
import re,sys; d=open("doc-ts.pdf","rb").read()
a,b,c,e=map(int,re.findall(rb"/ByteRange \[(\d+) (\d+) (\d+) (\d+)\]",d)[-1]); sys.stdout.buffer.write(d[a:a+b]+d[c:c+e])') \
  -in ts.tst -token_in -CAfile root.pem -untrusted tsa-chain.pem >/dev/null 2>&1
# adbe.pkcs7.sha1: the enveloped content is the SHA-1 of the range; adbe.x509.rsa_sha1: PKCS#1 over it
range_of() { /usr/bin/python3 -c '
import re,sys; d=open(sys.argv[1],"rb").read()
a,b,c,e=map(int,re.findall(rb"/ByteRange \[(\d+) (\d+) (\d+) (\d+)\]",d)[-1]); sys.stdout.buffer.write(d[a:a+b]+d[c:c+e])' "$1"; }
/usr/bin/python3 -c '
import re,binascii,sys; d=open(sys.argv[1],"rb").read(); h=re.findall(rb"/Contents <([0-9a-f]+)>",d)[-1]
sys.stdout.buffer.write(binascii.unhexlify(h))' sha1.pdf > sha1.p7
openssl cms -verify -binary -inform DER -in sha1.p7 -CAfile root.pem -purpose any -out sha1.content 2>/dev/null
cmp sha1.content <(range_of sha1.pdf | openssl dgst -sha1 -binary)
openssl x509 -in signer.pem -pubkey -noout > signer.pub
range_of rsa-sha1.pdf | openssl dgst -sha1 -verify signer.pub -signature sig.bin >/dev/null
echo "== signed PDFs ready"
