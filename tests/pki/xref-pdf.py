#!/usr/bin/python3
"""Writes a PDF whose cross-reference structure is unusual in one way, from a PDF whose newest
section is a classic table (such as one signed by podofosign).

usage: xref-pdf.py IN OUT CASE

  long-trailer  an update (a table) whose trailer holds a /Note string of 2,000 bytes, so that the
                word "trailer" stands far more than 512 bytes before the end
  no-info       an update (a table) whose trailer has no /Info, where the older one has
  high-number   an update (a cross-reference stream) whose stream lists a new object numbered 40
                while its /Size says the file uses fewer numbers
  prev-beyond   an update (a table) whose /Prev names an offset beyond the end of the file
  huge-size     an update (a table) whose trailer claims /Size 8388607, the most PDF allows
  garbage       the file with 4,096 bytes of other data after its last "%%EOF"
  cut           the file without its last 200 bytes: no "%%EOF" and no "startxref" at its end
  new-generation  an update (a table) that writes the catalog again under its number at generation
                1, where the older section lists it at generation 0
  freed         an update (a table) whose trailer has no /Info and whose table lists the number of
                the older /Info as free
  bad-offset    an update (a table) whose entry for the marker object names an offset 5 bytes
                past the object's start

Each update writes the catalog again as qpdf shows it, with /KeepMe naming a new object
<< /Marker (KEEP-ME) >> (object 40 for high-number, else the trailer's /Size).
"""
import re
import subprocess
import sys


def qpdf(*args):
    return subprocess.run(["qpdf", *args], capture_output=True, check=True).stdout


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    src, dst, case = sys.argv[1:]
    data = open(src, "rb").read()
    if case == "garbage":
        open(dst, "wb").write(data + bytes((i * 7 + 3) % 251 for i in range(4096)))
        return
    if case == "cut":
        open(dst, "wb").write(data[:-200])
        return

    header = data.find(b"%PDF-")
    trailer = qpdf("--show-object=trailer", src)
    size = int(re.search(rb"/Size (\d+)", trailer).group(1))
    root = int(re.search(rb"/Root (\d+) \d+ R", trailer).group(1))
    info = re.search(rb"/Info \d+ \d+ R", trailer)
    ids = re.search(rb"/ID \[[^\]]*\]", trailer)
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    catalog = qpdf("--show-object=%d" % root, src).strip()

    out = bytearray(data)
    if not out.endswith(b"\n"):
        out += b"\n"
    listed = []

    def put(number, body, generation=0):
        listed.append((number, len(out) - header, generation))
        out.extend(b"%d %d obj\n" % (number, generation) + body + b"\nendobj\n")

    marker = 40 if case == "high-number" else size
    put(marker, b"<< /Marker (KEEP-ME) >>")
    root_generation = 1 if case == "new-generation" else 0
    put(root, b"<< /KeepMe %d 0 R " % marker + catalog[2:], root_generation)
    drop_info = case in ("no-info", "freed")
    keep = b" ".join(m.group(0) for m in (info, ids) if m and not (drop_info and m is info))
    xref = len(out) - header

    if case == "high-number":
        rows = sorted(listed + [(marker + 1, xref, 0)])
        entries = b"".join(b"\x01" + at.to_bytes(4, "big") + b"\x00\x00" for _, at, _ in rows)
        index = b" ".join(b"%d 1" % n for n, _, _ in rows)
        # /Size counts the numbers below the marker only.
        out.extend(b"%d 0 obj\n<< /Type /XRef /Size %d /Root %d 0 R %s /Prev %d /W [1 4 2] /Index [%s] "
                   b"/Length %d >>\nstream\n" % (marker + 1, size, root, keep, prev, index, len(entries))
                   + entries + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref)
        open(dst, "wb").write(bytes(out))
        return

    extra = b""
    if case == "long-trailer":
        extra = b" /Note (" + b"n" * 2000 + b")"
    elif case == "prev-beyond":
        prev = len(data) + 100000
    elif case == "huge-size":
        size = 8388607
    elif case == "bad-offset":
        listed[0] = (listed[0][0], listed[0][1] + 5, listed[0][2])
    elif case not in ("no-info", "new-generation", "freed"):
        sys.exit("unknown CASE: " + case)
    freed = int(re.search(rb"\d+", info.group(0)).group(0)) if case == "freed" else 0
    # Entry 0 heads the list of free numbers.
    out.extend(b"xref\n0 1\n%010d 65535 f \n" % freed)
    if freed:
        out.extend(b"%d 1\n0000000000 00001 f \n" % freed)
    for number, at, generation in sorted(listed):
        out.extend(b"%d 1\n%010d %05d n \n" % (number, at, generation))
    out.extend(b"trailer\n<< /Size %d /Root %d %d R %s /Prev %d%s >>\nstartxref\n%d\n%%%%EOF\n"
               % (max(size, marker + 1), root, root_generation, keep, prev, extra, xref))
    open(dst, "wb").write(bytes(out))


main()
