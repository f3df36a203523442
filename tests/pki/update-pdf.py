#!/usr/bin/python3
"""Appends a small incremental update to a PDF, as another writer would: a new object
<< /Marker (KEEP-ME) >> and the catalog written again with /KeepMe naming it.

usage: update-pdf.py IN OUT [--table] [--pad N] [--subject TEXT] [--new-root] [--nest KIND DEPTH]
                         [--object-streams] [--short]

  --table       the update's cross-reference section is a table with its trailer; by default it
                is a cross-reference stream (with /Prev to the section before it)
  --pad N       N bytes of comment lines before the update's cross-reference section, so that
                whatever the file held near its end before lies far from the new end
  --subject T   the marker object also holds /Subject (T), a literal string
  --new-root    the catalog is written as a new object, and the trailer's /Root names it
  --nest KIND DEPTH
                the update also holds an object stream, listed by its cross-reference section
                and named by no other object, whose one object nests DEPTH levels of KIND
                ("dict": << /A ... 1 >>, "array": [[ ... 1 ]]); the section is a stream then
  --object-streams
                IN is first written again by qpdf with object streams and a cross-reference
                stream, so that with the update every section of OUT is a stream; IN's
                signatures do not survive that, so IN is best an unsigned document
  --short       the cross-reference stream is as short as it may be: each field as wide as its
                largest value needs, no blanks in its dictionary, consecutive numbers in one
                subsection; so what stood at the end of IN stays close to the end of OUT

The update keeps /Root (unless --new-root), /Info and /ID of the newest trailer as qpdf reads it,
and writes the catalog as qpdf shows it. Prints the marker's object number, then the catalog's.
"""
import argparse
import os
import re
import subprocess
import tempfile
import zlib


def qpdf(*args):
    return subprocess.run(["qpdf", *args], capture_output=True, check=True).stdout


def entry(kind, field2, field3, widths=(1, 4, 2)):
    return (kind.to_bytes(widths[0], "big") + field2.to_bytes(widths[1], "big")
            + field3.to_bytes(widths[2], "big"))


def width(value):
    return (value.bit_length() + 7) // 8


def nesting(kind, depth):
    if kind == "dict":
        return b"<</A " * depth + b"1" + b">>" * depth
    return b"[" * depth + b"1" + b"]" * depth


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("src")
    parser.add_argument("dst")
    parser.add_argument("--table", action="store_true")
    parser.add_argument("--pad", type=int, default=0)
    parser.add_argument("--subject")
    parser.add_argument("--new-root", action="store_true")
    parser.add_argument("--nest", nargs=2, metavar=("KIND", "DEPTH"))
    parser.add_argument("--object-streams", action="store_true")
    parser.add_argument("--short", action="store_true")
    args = parser.parse_args()
    if args.nest and args.table:
        parser.error("--nest writes a cross-reference stream")
    if args.short and args.table:
        parser.error("--short writes a cross-reference stream")
    work = tempfile.TemporaryDirectory()
    if args.object_streams:
        # A fixed /ID, so that the same input gives the same bytes (the tests keep them).
        rewritten = os.path.join(work.name, "streams.pdf")
        qpdf("--object-streams=generate", "--deterministic-id", args.src, rewritten)
        args.src = rewritten

    data = open(args.src, "rb").read()
    header = data.find(b"%PDF-")
    trailer = qpdf("--show-object=trailer", args.src)
    size = int(re.search(rb"/Size (\d+)", trailer).group(1))
    root = int(re.search(rb"/Root (\d+) \d+ R", trailer).group(1))
    keep = b" ".join(m.group(0) for key in (rb"/Info \d+ \d+ R", rb"/ID \[[^\]]*\]")
                     for m in [re.search(key, trailer)] if m)
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    catalog = qpdf("--show-object=%d" % root, args.src).strip()
    assert catalog.startswith(b"<<"), catalog[:40]

    out = bytearray(data)
    if not out.endswith(b"\n"):
        out += b"\n"
    listed = []  # (number, offset from the header)

    def put(number, body):
        listed.append((number, len(out) - header))
        out.extend(b"%d 0 obj\n" % number + body + b"\nendobj\n")

    marker = size
    subject = b" /Subject (" + args.subject.encode() + b")" if args.subject is not None else b""
    put(marker, b"<< /Marker (KEEP-ME)" + subject + b" >>")
    catalog_number = size + 1 if args.new_root else root
    put(catalog_number, b"<< /KeepMe %d 0 R " % marker + catalog[2:])
    next_number = max(marker, catalog_number) + 1

    compressed = []  # (number, object stream, index)
    if args.nest:
        kind, depth = args.nest[0], int(args.nest[1])
        nested, stream = next_number, next_number + 1
        table = b"%d 0 " % nested
        content = zlib.compress(table + nesting(kind, depth))
        put(stream, b"<< /Type /ObjStm /N 1 /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
            % (len(table), len(content)) + content + b"\nendstream")
        compressed.append((nested, stream, 0))
        next_number = stream + 1

    for start in range(0, args.pad, 64):
        out.extend(b"%" + b"-" * (min(64, args.pad - start) - 2) + b"\n")

    root_entry = b"/Root %d 0 R" % catalog_number
    if args.table:
        xref = len(out) - header
        out.extend(b"xref\n0 1\n0000000000 65535 f \n")
        for number, at in sorted(listed):
            out.extend(b"%d 1\n%010d 00000 n \n" % (number, at))
        out.extend(b"trailer\n<< /Size %d %s %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n"
                   % (next_number, root_entry, keep, prev, xref))
    else:
        xref_number = next_number
        xref = len(out) - header
        fields = [(1, at, 0) for _, at in listed] + [(1, xref, 0)] + [(2, s, i) for _, s, i in compressed]
        numbers = [n for n, _ in listed] + [xref_number] + [n for n, _, _ in compressed]
        widths = (1, 4, 2)
        if args.short:
            widths = tuple(max(width(f[k]) for f in fields) for k in range(3))
        rows = sorted(zip(numbers, (entry(*f, widths) for f in fields)))
        entries = b"".join(r for _, r in rows)
        runs = []  # [first, count] of consecutive numbers
        for n, _ in rows:
            if args.short and runs and runs[-1][0] + runs[-1][1] == n:
                runs[-1][1] += 1
            else:
                runs.append([n, 1])
        index = b" ".join(b"%d %d" % (first, count) for first, count in runs)
        w = b"%d %d %d" % widths
        if args.short:
            dictionary = (b"<</Type/XRef/Size %d%s%s/Prev %d/W[%s]/Index[%s]/Length %d>>"
                          % (xref_number + 1, root_entry, re.sub(rb"\s*([/\[\]<])\s*", rb"\1", keep), prev, w,
                             index, len(entries)))
        else:
            dictionary = (b"<< /Type /XRef /Size %d %s %s /Prev %d /W [%s] /Index [%s] /Length %d >>"
                          % (xref_number + 1, root_entry, keep, prev, w, index, len(entries)))
        out.extend(b"%d 0 obj\n%s\nstream\n" % (xref_number, dictionary)
                   + entries + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref)
    open(args.dst, "wb").write(bytes(out))
    print(marker, catalog_number)


main()
