#!/usr/bin/python3
"""Writes an encrypted PDF whose encryption dictionary (or /ID) is broken in one way.

usage: encrypt-pdf.py IN OUT CASE

IN is encrypted by qpdf with an empty user password (AES-256, revision 6, for the cases that name
/OE, /UE or /Perms; RC4 with 128 bits, revision 3, for the others); an incremental update then
writes the encryption dictionary again, changed:

  intact          unchanged (the update writes it as it was)
  no-V, no-R, no-P, no-O, no-U, no-OE, no-UE, no-Perms
                  without that entry
  short-O         /O of 5 bytes
  length-4096     /Length 4096 (bits of the RC4 key)
  empty-ID        the update's trailer has /ID []
  direct-no-U     the update's trailer holds the dictionary itself (/Encrypt << ... >>), without /U
"""
import re
import subprocess
import sys

AES_CASES = {"no-OE", "no-UE", "no-Perms"}


def main():
    src, dst, case = sys.argv[1], sys.argv[2], sys.argv[3]
    method = ["256"] if case in AES_CASES else ["128", "--use-aes=n"]
    encrypted = dst + ".encrypted"
    subprocess.run(["qpdf", "--allow-weak-crypto", "--encrypt", "", "", *method, "--", src, encrypted], check=True)
    data = open(encrypted, "rb").read()
    trailer = subprocess.run(["qpdf", "--show-object=trailer", encrypted], capture_output=True, check=True).stdout
    number = int(re.search(rb"/Encrypt (\d+) 0 R", trailer).group(1))
    size = int(re.search(rb"/Size (\d+)", trailer).group(1))
    root = re.search(rb"/Root \d+ 0 R", trailer).group(0)
    ids = re.search(rb"/ID \[[^\]]*\]", trailer).group(0)
    # The dictionary as the file holds it (encryption dictionaries are never encrypted themselves).
    body = re.search(rb"\n%d 0 obj\s*(<<.*?>>)\s*endobj" % number, data, re.S).group(1)

    def without(text, key):
        changed = re.sub(rb"/%s\s*(<[0-9a-fA-F\s]*>|\([^)]*\)|-?\d+|/\w+)" % key.encode(), b"", text, count=1)
        assert changed != text, key
        return changed

    if case.startswith("no-"):
        body = without(body, case[3:])
    elif case == "short-O":
        body = without(body, "O")[:-2] + b" /O <0102030405> >>"
    elif case == "length-4096":
        body = without(body, "Length")[:-2] + b" /Length 4096 >>"
    elif case == "direct-no-U":
        body = without(body, "U")
    elif case not in ("intact", "empty-ID"):
        sys.exit("unknown case " + case)

    out = bytearray(data)
    if not out.endswith(b"\n"):
        out += b"\n"
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    encrypt = b"/Encrypt %d 0 R" % number
    xref_rows = b""
    if case == "direct-no-U":
        encrypt = b"/Encrypt " + body
        xref_rows = b"0 1\n0000000000 65535 f \n"
    else:
        at = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        xref_rows = b"0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \n" % (number, at)
    if case == "empty-ID":
        ids = b"/ID []"
    xref = len(out)
    out += b"xref\n" + xref_rows
    out += b"trailer\n<< /Size %d %s %s %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, encrypt, ids, prev, xref)
    open(dst, "wb").write(bytes(out))


main()
