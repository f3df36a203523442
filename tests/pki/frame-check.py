#!/usr/bin/python3
"""What a reader of the raw bytes says of the last signature of a PDF: whether its byte ranges frame
its own /Contents, and whether its CMS verifies over them.

usage: frame-check.py PDF CAFILE

The signature is the object holding the file's last /Contents hex string, from its "obj" to its
"endobj", and its /ByteRange the one that object holds. Prints two words: "framed" or "unframed",
then "cms-valid" or "cms-invalid" (openssl cms -verify of that /Contents over the bytes the ranges
name, trusting CAFILE, any purpose). The ranges frame the value when the first starts at byte 0,
the bytes between them are exactly that hex string, "<" and ">" included, or its digits alone,
and the object ends inside the second range. Read with patterns from the file as it stands: no
PDF library is asked.
"""
import os
import re
import subprocess
import sys
import tempfile


def main(path, cafile):
    data = open(path, "rb").read()
    # The signature object: the one holding the last hex /Contents, from its "obj" to its "endobj".
    contents = list(re.finditer(rb"/Contents\s*<([0-9A-Fa-f\s]*)>", data))[-1]
    start = data.rfind(b"obj", 0, contents.start())
    end = data.find(b"endobj", contents.end())
    found = re.search(rb"/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]", data[start:end])
    a, b, c, d = map(int, found.groups())
    whole = contents.start(1) - 1 == a + b and contents.end(1) + 1 == c
    digits = contents.start(1) == a + b and contents.end(1) == c
    framed = a == 0 and (whole or digits) and 0 <= end and end + 6 <= c + d

    blob = bytes.fromhex(re.sub(rb"\s", b"", contents.group(1)).decode())
    with tempfile.TemporaryDirectory() as t:
        signed, sig = os.path.join(t, "signed"), os.path.join(t, "sig")
        open(signed, "wb").write(data[a:a + b] + data[c:c + d])
        open(sig, "wb").write(blob)
        valid = subprocess.run(["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", sig, "-content",
                                signed, "-CAfile", cafile, "-purpose", "any", "-out", os.devnull],
                               capture_output=True).returncode == 0
    print(("framed" if framed else "unframed") + " " + ("cms-valid" if valid else "cms-invalid"))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
