#!/usr/bin/env bash
# Inputs of the PDF and file utilities, made by independent tools.
#
# usage: make-utility-files.sh OUTDIR      env: UTIL_PKI_DIR  the folder of make-pki.sh (required)
#
# Signature files (openssl cms, openssl ts): enveloping.p7m (DER), enveloping-ber.p7m (BER with
# indefinite lengths), enveloping.pem (PEM), detached.p7s, empty.p7m (enveloping
# an empty content), token.tst (a timestamp token), cut.p7m (enveloping.p7m cut in half), text.txt.
# Images (netpbm, libtiff-tools): rgb.ppm, gray.pgm, palette.ppm; rgb.png, gray.png, palette.png
# (4 colours), deep.png (16 bits),
# interlaced.png, alpha.png and alpha-white.ppm (alpha.png composed over white by pngtopnm);
# rgb.jpg (144 dpi), gray.jpg, progressive.jpg; rgb.tif (300 dpi), gray.tif, multi.tif (rgb.tif,
# gray.tif, wide.tif); wide.png (20001 x 1); huge.png (16385 x 16385, header only: python);
# cut.png (rgb.png cut short).
# Text PDFs (python, then qpdf): text.pdf with three pages: page 1 a Helvetica line; page 2
# "Signature here" twice (Helvetica, and Times-Roman through TJ with kerning, word spacing and
# 80 % horizontal scaling under a scaled matrix); page 3 a form XObject with a Courier line and a
# Type0 font (Identity-H, /W widths, ToUnicode, no font program) drawing "Composite Text".
set -euo pipefail

OUT=${1:?usage: make-utility-files.sh OUTDIR}
P=$(realpath "${UTIL_PKI_DIR:?UTIL_PKI_DIR names the test PKI}")
mkdir -p "$OUT"
cd "$OUT"

# ---- signature files
printf 'Enveloped content \xc3\xa4\n' > content.txt
: > empty.txt
sign() { openssl cms -sign -binary -md sha256 -signer "$P/signer.pem" -inkey "$P/signer.key" "$@"; }
sign -nodetach -in content.txt -outform DER -out enveloping.p7m
sign -nodetach -stream -indef -in content.txt -outform DER -out enveloping-ber.p7m
sign -nodetach -in content.txt -outform PEM -out enveloping.pem
sign -in content.txt -outform DER -out detached.p7s
sign -nodetach -in empty.txt -outform DER -out empty.p7m
head -c $(( $(stat -c%s enveloping.p7m) / 2 )) enveloping.p7m > cut.p7m
openssl ts -query -data content.txt -sha256 -cert -out token.tsq
echo 01 > tsa-serial
cat > tsa.cnf <<CNF
[ tsa_config ]
serial        = $PWD/tsa-serial
signer_cert   = $P/tsa.pem
certs         = $P/inter.pem
signer_key    = $P/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.2.1
digests       = sha256
ess_cert_id_alg = sha256
CNF
openssl ts -reply -config tsa.cnf -section tsa_config -queryfile token.tsq -token_out -out token.tst 2>/dev/null
printf 'plain text, no signature\n' > text.txt
# the BER copy really uses indefinite lengths
[ "$(head -c 2 enveloping-ber.p7m | od -An -tx1 | tr -d ' ')" = 3080 ]

# ---- images
ppmrainbow -width=40 -height=30 red green blue > rgb.ppm
ppmtopgm rgb.ppm > gray.pgm
pnmtopng -force rgb.ppm > rgb.png
pnmtopng -force gray.pgm > gray.png
pnmquant 4 rgb.ppm 2>/dev/null > palette.ppm
pnmtopng palette.ppm > palette.png
pamdepth 65535 rgb.ppm | pnmtopng > deep.png
pnmtopng -force -interlace rgb.ppm > interlaced.png
pgmramp -lr 40 30 > mask.pgm
pnmtopng -force -alpha=mask.pgm rgb.ppm > alpha.png
pngtopnm -mix -background=rgb:ff/ff/ff alpha.png > alpha-white.ppm
pnmtojpeg -density=144x144dpi rgb.ppm > rgb.jpg
pnmtojpeg gray.pgm > gray.jpg
pnmtojpeg -progressive rgb.ppm > progressive.jpg
pnmtotiff -xresolution 300 -yresolution 300 rgb.ppm > rgb.tif 2>/dev/null
pnmtotiff gray.pgm > gray.tif 2>/dev/null
ppmpat -g2 -color=rgb:00/ff/00,rgb:00/00/ff 60 20 | pnmtotiff > wide.tif 2>/dev/null
tiffcp rgb.tif gray.tif wide.tif multi.tif
pbmmake 20001 1 | pnmtopng > wide.png
head -c $(( $(stat -c%s rgb.png) / 2 )) rgb.png > cut.png
/usr/bin/python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
ihdr = struct.pack(">IIBBBBB", 16385, 16385, 8, 0, 0, 0, 0)
open("huge.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                             chunk(b"IDAT", zlib.compress(b"\0" * 1000)) + chunk(b"IEND", b""))
PY

# ---- text PDFs
/usr/bin/python3 - <<'PY'
objs = {}
def obj(n, body):
    objs[n] = body if isinstance(body, bytes) else body.encode("latin-1")
def stream(n, data, extra=""):
    obj(n, ("<< /Length %d %s >>\nstream\n" % (len(data), extra)).encode() + data + b"\nendstream")

obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>")
res = "/Font << /H 10 0 R /T 11 0 R /C 12 0 R /Z 13 0 R >> /XObject << /X 20 0 R >>"
for n, c in ((3, 30), (4, 31), (5, 32)):
    obj(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << %s >> /Contents %d 0 R >>" % (res, c))
obj(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
obj(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>")
obj(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")
# Type0 font: CIDs 1.. stand for the letters of "Composite Text"; widths given by /W
text = "Composite Text"
letters = sorted(set(text))
cid = {ch: i + 1 for i, ch in enumerate(letters)}
widths = {ch: 500 + 20 * i for i, ch in enumerate(letters)}
w = " ".join("%d [%d]" % (cid[ch], widths[ch]) for ch in letters)
obj(13, "<< /Type /Font /Subtype /Type0 /BaseFont /TestSans /Encoding /Identity-H "
        "/DescendantFonts [14 0 R] /ToUnicode 16 0 R >>")
obj(14, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TestSans "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/FontDescriptor 15 0 R /DW 1000 /W [%s] /CIDToGIDMap /Identity >>" % w)
obj(15, "<< /Type /FontDescriptor /FontName /TestSans /Flags 32 /FontBBox [0 -200 1000 800] "
        "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>")
cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "%d beginbfchar\n" % len(letters) +
        "".join("<%04X> <%04X>\n" % (cid[ch], ord(ch)) for ch in letters) +
        "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n")
stream(16, cmap.encode())
stream(30, b"BT /H 18 Tf 72 700 Td (First page line) Tj ET")
stream(31, b"BT /H 12 Tf 300 200 Td (Signature here) Tj ET\n"
           b"q 1.5 0 0 1.5 20 40 cm BT /T 10 Tf 80 Tz 3 Tw 50 300 Td [(Sig) 120 (nature) -40 ( here)] TJ ET Q\n"
           b"BT /H 12 Tf 72 760 Td (Other words on page two) Tj ET")
hexs = "".join("%04X" % cid[ch] for ch in text)
stream(32, ("BT /Z 16 Tf 100 500 Td <%s> Tj ET\nq 1 0 0 1 50 100 cm /X Do Q" % hexs).encode())
stream(20, b"BT /C 14 Tf 10 20 Td (Form text) Tj ET",
       "/Type /XObject /Subtype /Form /BBox [0 0 300 100] /Matrix [1 0 0 1 30 40] "
       "/Resources << /Font << /C 12 0 R >> >>")

out = bytearray(b"%PDF-1.7\n")
offs = {}
for n in sorted(objs):
    offs[n] = len(out)
    out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
size = max(objs) + 1
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % size
for n in range(1, size):
    out += (b"%010d 00000 n \n" % offs[n]) if n in offs else b"0000000000 65535 f \n"
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
open("text.pdf", "wb").write(out)
PY
qpdf --check text.pdf >/dev/null
pdftotext -bbox text.pdf text.bbox.html
grep -q 'Composite' text.bbox.html && grep -q 'Form' text.bbox.html
echo "== utility inputs ready"
