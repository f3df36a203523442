#!/usr/bin/env bash
# Signed data whose certificate set holds, beside the test signer and its issuer, very many
# further certificates (as a hostile signer may send): detached, enveloping, and as the /Contents
# of a PDF signature; and the same signatures with the signer and its issuer alone, to compare
# verdicts with.
#
# usage: make-crowded-cms.sh OUTDIR
# env:   CROWD_PKI_DIR  the folder make-pki.sh wrote (required)
#        CROWD_COUNT    how many further certificates (default 10000)
#
# Files (DER unless noted):
#   data.txt                  the signed content
#   fillers.pem               CROWD_COUNT certificates (PEM), made by python3's cryptography
#                             package: EC P-256, all with one key, "CN=Filler N" issued by
#                             "CN=Filler CA", 2024-01-01 .. 2034-01-01, serials 0x10000 + N
#   alone.p7s, alone.p7m      openssl cms -sign of data.txt by signer (SHA-256, signed attributes),
#                             inter in the set; detached and enveloping
#   crowded.p7s, crowded.p7m  the same with the fillers appended to the certificate set (which
#                             no signature covers; openssl's own -certfile checks every added
#                             certificate against all before it, which takes seconds here)
#   base.pdf                  one page, written by qpdf
#   alone.pdf, crowded.pdf    base.pdf with one adbe.pkcs7.detached signature over its byte range,
#                             made as alone.p7s and crowded.p7s are
#   alone.pdf.content, crowded.pdf.content   the bytes each /ByteRange covers
#   alone.pdf.p7s, crowded.pdf.p7s           the CMS each /Contents holds, without the padding
set -euo pipefail

OUT=${1:?usage: make-crowded-cms.sh OUTDIR}
P=$(realpath "${CROWD_PKI_DIR:?CROWD_PKI_DIR names the test PKI}")
COUNT=${CROWD_COUNT:-10000}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$OUT"
cd "$OUT"

printf 'Vertrag mit vielen Zertifikaten\r\nBetrag: 100 \xe2\x82\xac\r\n' > data.txt
S=(-signer "$P/signer.pem" -inkey "$P/signer.key" -md sha256 -certfile "$P/inter.pem")
openssl cms -sign -binary -in data.txt -outform DER -out alone.p7s "${S[@]}"
openssl cms -sign -binary -in data.txt -outform DER -out alone.p7m "${S[@]}" -nodetach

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
rm rough.pdf

/usr/bin/python3 - "$COUNT" "$P" "$HERE/cms-edit.py" <<'PY'
import binascii, datetime, importlib.util, re, subprocess, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

count, pki = int(sys.argv[1]), sys.argv[2]
cms_edit_source = importlib.util.spec_from_file_location("cms_edit", sys.argv[3])
cms_edit = importlib.util.module_from_spec(cms_edit_source)
cms_edit_source.loader.exec_module(cms_edit)
tlv, children = cms_edit.tlv, cms_edit.children

key = ec.generate_private_key(ec.SECP256R1())
issuer = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Filler CA")])
start, end = datetime.datetime(2024, 1, 1), datetime.datetime(2034, 1, 1)
fillers = []
for n in range(count):
    fillers.append(x509.CertificateBuilder()
                   .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Filler %d" % n)]))
                   .issuer_name(issuer).public_key(key.public_key()).serial_number(0x10000 + n)
                   .not_valid_before(start).not_valid_after(end)
                   .sign(key, hashes.SHA256()))
with open("fillers.pem", "wb") as out:
    for cert in fillers:
        out.write(cert.public_bytes(serialization.Encoding.PEM))
extra = b"".join(cert.public_bytes(serialization.Encoding.DER) for cert in fillers)

def crowded(cms):
    """The SignedData with the fillers appended to its certificate set [0]."""
    ci = children(cms)
    sd = children(children(ci[1])[0])
    k = next(i for i, e in enumerate(sd) if e[0] == 0xA0)
    sd[k] = tlv(0xA0, b"".join(children(sd[k])) + extra)
    return tlv(0x30, ci[0] + tlv(0xA0, tlv(0x30, b"".join(sd))))

for name in ("p7s", "p7m"):
    open("crowded." + name, "wb").write(crowded(open("alone." + name, "rb").read()))

# One incremental update of base.pdf: the signature value, its field and the form; /Contents is a
# placeholder filled with the CMS that openssl makes over the byte range.
base = open("base.pdf", "rb").read()
size = int(re.findall(rb"/Size (\d+)", base)[-1])
root = int(re.findall(rb"/Root (\d+) 0 R", base)[-1])
prev = int(re.findall(rb"startxref\s+(\d+)", base)[-1])
catalog = re.search(rb"\n%d 0 obj\s*(<<.*?>>)\s*endobj" % root, base, re.S).group(1)

def signed_pdf(name, edit, room):
    value, field, form = size, size + 1, size + 2
    out = bytearray(base if base.endswith(b"\n") else base + b"\n")
    offsets = {}
    for num, body in [
            (value, b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"
                    b" /M (D:20250301120000Z) /ByteRange [0 /********** /********** /**********]"
                    b" /Contents <" + b"0" * (2 * room) + b"> >>"),
            (field, b"<< /FT /Sig /T (Crowd) /V %d 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0]"
                    b" /F 132 /P 3 0 R >>" % value),
            (form, b"<< /Fields [%d 0 R] /SigFlags 3 >>" % field),
            (root, catalog[:-2] + b" /AcroForm %d 0 R >>" % form)]:
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n"
    for num in sorted(offsets):
        out += b"%d 1\n%010d 00000 n \n" % (num, offsets[num])
    out += b"trailer\n<< /Size %d /Root %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        form + 1, root, prev, xref)
    start = out.rindex(b"/Contents <") + len(b"/Contents ")
    stop = start + 2 * room + 2
    placeholder = out.rindex(b"/ByteRange [0 /")
    old = out[placeholder:out.index(b"]", placeholder) + 1]
    out[placeholder:placeholder + len(old)] = (
        b"/ByteRange [0 %d %d %d]" % (start, stop, len(out) - stop)).ljust(len(old))
    open(name + ".content", "wb").write(bytes(out[:start] + out[stop:]))
    blob = edit(subprocess.run(
        ["openssl", "cms", "-sign", "-binary", "-md", "sha256", "-in", name + ".content", "-signer",
         pki + "/signer.pem", "-inkey", pki + "/signer.key", "-certfile", pki + "/inter.pem", "-outform", "DER"],
        capture_output=True, check=True).stdout)
    assert len(blob) <= room
    open(name + ".p7s", "wb").write(blob)
    out[start + 1:start + 1 + 2 * len(blob)] = binascii.hexlify(blob)
    open(name, "wb").write(out)

signed_pdf("alone.pdf", lambda blob: blob, 8192)
signed_pdf("crowded.pdf", crowded, len(extra) + 8192)
PY
qpdf --check crowded.pdf >/dev/null
echo "== crowded signatures ready ($COUNT further certificates)"
