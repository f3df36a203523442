#!/usr/bin/python3
"""Adds a document timestamp to a PDF: one incremental update with a /DocTimeStamp signature
(SubFilter ETSI.RFC3161) whose /Contents is the token the loopback authority's path answers
(tests/peers/tsa_answer.py) to an `openssl ts -query` over the signed byte ranges.

usage: doc-timestamp.py IN OUT PKI_DIR PATH     PATH: /tsa, /tsa-noeku, ... (see tsa_answer.py)

Only classic cross-reference tables are read (qpdf writes them for the test documents).
"""
import binascii
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
import tsa_answer  # noqa: E402

PLACEHOLDER = 8192  # bytes reserved in /Contents


def last(pattern, data):
    return int(re.findall(pattern, data)[-1])


def main(src, dst, pki, path):
    data = open(src, "rb").read()
    size, root, prev = last(rb"/Size (\d+)", data), last(rb"/Root (\d+) 0 R", data), last(
        rb"startxref\s+(\d+)", data)
    catalog = re.search(rb"\n%d 0 obj\s*(<<.*?>>)\s*endobj" % root, data, re.S).group(1)
    value, field, form = size, size + 1, size + 2
    objects = [
        (value, b"<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161"
                b" /ByteRange [0 /********** /********** /**********] /Contents <" + b"0" * (2 * PLACEHOLDER) +
                b"> >>"),
        (field, b"<< /FT /Sig /T (TS) /V %d 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 >>" % value),
        (form, b"<< /Fields [%d 0 R] /SigFlags 3 >>" % field),
        (root, catalog[:-2] + b" /AcroForm %d 0 R >>" % form),
    ]
    out = bytearray(data if data.endswith(b"\n") else data + b"\n")
    offsets = {}
    for num, body in objects:
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n"
    for num in sorted(offsets):
        out += b"%d 1\n%010d 00000 n \n" % (num, offsets[num])
    out += b"trailer\n<< /Size %d /Root %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (form + 1, root, prev, xref)

    start = out.rindex(b"/Contents <") + len(b"/Contents ")
    end = start + 2 * PLACEHOLDER + 2
    at = out.rindex(b"/ByteRange [0 /")
    old = out[at:out.index(b"]", at) + 1]
    out[at:at + len(old)] = (b"/ByteRange [0 %d %d %d]" % (start, end, len(out) - end)).ljust(len(old))
    with tempfile.TemporaryDirectory() as t:
        signed, query = os.path.join(t, "range.bin"), os.path.join(t, "query.tsq")
        with open(signed, "wb") as f:
            f.write(bytes(out[:start] + out[end:]))
        subprocess.run(["openssl", "ts", "-query", "-data", signed, "-sha256", "-cert", "-out", query], check=True,
                       capture_output=True)
        response = tsa_answer.answer(pki, path, open(query, "rb").read())
    if not response:
        sys.exit("no answer for " + path)
    token = tsa_answer.der_children(response)[1]
    assert len(token) <= PLACEHOLDER
    out[start + 1:start + 1 + 2 * len(token)] = binascii.hexlify(token)
    open(dst, "wb").write(bytes(out))


if __name__ == "__main__":
    main(*sys.argv[1:5])
