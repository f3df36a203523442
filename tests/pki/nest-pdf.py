#!/usr/bin/python3
"""Appends an incremental update to a PDF that adds one entry /Nest, nested DEPTH levels deep.

usage: nest-pdf.py IN OUT WHERE KIND DEPTH

  WHERE  sig      the newest signature dictionary (/Type /Sig), written again with /Nest
         page     the first page, written again with /Nest
         trailer  the trailer dictionary of the update, that of a cross-reference stream (PoDoFo
                  reads a classic trailer only when it ends within some 500 bytes of the end of
                  the file, so a nested one would fail there whatever its depth)
         objstm   the first page with /Nest, inside an object stream (FlateDecode) that a
                  cross-reference stream lists
         comment  the first page with /Nest, written after "%" on a line of its own: a comment
                  to whoever reads the file from its start, an object to whoever follows the
                  cross-reference table, which points behind the "%"
         objstm-string  as objstm, the object written inside a literal string of the object
                  stream and its offset pointing behind the "("
  KIND   dict: << /A << /A ... 1 >> >>, array: [[ ... 1 ]]
  DEPTH  levels of KIND; 0 gives /Nest 1

The objects written again are the ones qpdf shows (--show-object), so the update holds what qpdf
reads; the offsets of the update are this script's.
"""
import re
import subprocess
import sys
import zlib


def qpdf(*args):
    return subprocess.run(["qpdf", *args], capture_output=True, check=True).stdout


def nesting(kind, depth):
    if depth == 0:
        return b"1"
    if kind == "dict":
        return b"<</A " * depth + b"1" + b">>" * depth
    return b"[" * depth + b"1" + b"]" * depth


def with_nest(dict_text, nest):
    dict_text = dict_text.strip()
    assert dict_text.startswith(b"<<"), dict_text[:40]
    return b"<< /Nest " + nest + b" " + dict_text[2:]


def main():
    src, dst, where, kind, depth = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
    data = open(src, "rb").read()
    nest = nesting(kind, depth)
    trailer = qpdf("--show-object=trailer", src)
    size = int(re.search(rb"/Size (\d+)", trailer).group(1))
    keep = b" ".join(m.group(0) for key in (rb"/Root \d+ \d+ R", rb"/Info \d+ \d+ R", rb"/ID \[[^\]]*\]")
                     for m in [re.search(key, trailer)] if m)
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    header = data.find(b"%PDF-")

    if where == "sig":
        numbers = [int(n) for n in re.findall(rb"(\d+) 0 obj\s*<<\s*/Type\s*/Sig\b", data)]
        if not numbers:
            # Written by qpdf's own order of keys: find the signature among the objects it lists.
            numbers = [int(n) for n in re.findall(rb"(\d+) 0 obj", data)
                       if b"/Type /Sig" in qpdf("--show-object=%d" % int(n), src)]
        target = numbers[-1]
    else:
        target = int(re.search(rb"page 1: (\d+) \d+ R", qpdf("--show-pages", src)).group(1))

    out = bytearray(data)
    if not out.endswith(b"\n"):
        out += b"\n"

    def offset():
        return len(out) - header

    rows = []  # (object number, cross-reference stream entry)

    def entry(kind, field2, field3):
        return bytes([kind]) + field2.to_bytes(4, "big") + field3.to_bytes(2, "big")

    if where in ("sig", "page", "comment"):
        body = with_nest(qpdf("--show-object=%d" % target, src), nest)
        if where == "comment":
            out.extend(b"% ")
        at = offset()
        out.extend(b"%d 0 obj " % target + body + b" endobj\n")
        xref = offset()
        out.extend(b"xref\n0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \n" % (target, at))
        out.extend(b"trailer\n<< /Size %d %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size, keep, prev, xref))
        open(dst, "wb").write(bytes(out))
        return
    next_number = size
    extra = b""
    if where == "trailer":
        extra = b" /Nest " + nest
    else:
        body = with_nest(qpdf("--show-object=%d" % target, src), nest)
        stream_number = next_number
        next_number += 1
        table = b"%d 0 " % target
        if where == "objstm-string":
            table = b"%d 1 " % target
            body = b"(" + body + b")"
        content = zlib.compress(table + body)
        rows.append((target, entry(2, stream_number, 0)))
        rows.append((stream_number, entry(1, offset(), 0)))
        out.extend(b"%d 0 obj\n<< /Type /ObjStm /N 1 /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                   % (stream_number, len(table), len(content)) + content + b"\nendstream\nendobj\n")
    xref_number = next_number
    xref = offset()
    rows.append((xref_number, entry(1, xref, 0)))
    rows.sort()
    entries = b"".join(r for _, r in rows)
    index = b" ".join(b"%d 1" % n for n, _ in rows)
    out.extend(b"%d 0 obj\n<< /Type /XRef /Size %d %s /Prev %d /W [1 4 2] /Index [%s] /Length %d%s >>\n"
               b"stream\n" % (xref_number, xref_number + 1, keep, prev, index, len(entries), extra) + entries +
               b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref)
    open(dst, "wb").write(bytes(out))


main()
