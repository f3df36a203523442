#!/usr/bin/python3
"""Writes the documents of bench_pdf_open: signed PDFs whose cross-reference data, page tree or
form is large, so that opening them costs what a reader makes of that data.

usage: open-bench-pdfs.py DIR [NAME ...]

DIR holds base.pdf (one page, qpdf), signer.pem, signer.key and inter.pem (make-pdfs.sh puts them
there); the documents are written into DIR as NAME.pdf, every one of the list below or those
named. Every signature is ETSI.CAdES.detached, its /Contents `openssl cms -sign -binary -noattr`
over its byte range, its /M fixed: the same PKI gives the same bytes.

signed.pdf            base.pdf signed once (a table section): objects 1 to 8, /Size 9

The entry-listing family: signed.pdf and an incremental update whose cross-reference data lists N
entries in use, numbered from 2000 on (above every object of the document, so that the signature
stays valid and the document's own objects stay where they are); N is 10k, 100k, 1m or 8m:
list-stream-N         one cross-reference stream (/W [1 2 0]), every entry type 1 at the offset of
                      the catalog (a real object, but not the one the entry numbers)
list-sections40-N     40 such streams, each /Prev naming the one before, each listing the same N
list-sections1000-10k 1,000 such streams of 10,000 entries each
list-hybrid-N         a table listing its hidden stream, whose trailer's /XRefStm names that
                      stream; the hidden stream lists the N entries as list-stream-N does
list-type2-missing-N  one stream (/W [1 2 1]) of type-2 entries naming object stream 10, which no
                      section lists and the file does not hold
list-type2-short-N    one stream of type-2 entries naming object stream 10, which the same stream
                      lists: /N 1, while the entries' indices run from 1 to 255
list-index8-1m        one stream whose /Index names the same 1m numbers eight times over, with the
                      entries of list-stream-1m for each (24 MB of data decoded)

200,000 pages, each with its own page dictionary sharing one content stream and one font, signed
once by an update of the document's own kind of section:
pages-flat            one /Pages node whose /Kids lists every page; objects in the file, a table
pages-tree            a balanced tree of /Pages nodes of ten kids each (six levels)
pages-flat-objstm     pages-flat rewritten by qpdf --object-streams=generate before it is signed
pages-tree-objstm     the same of pages-tree

100,000 text fields in one object stream, listed in the form's /Fields, signed once by an update
whose section is a cross-reference stream:
fields-right          each type-2 entry's index names the field's place in the object stream
fields-wrong          each index names the place half the stream further on (modulo its length)
fields-300k           300,000 fields (<</FT/Tx/T(fN)>>) in one object stream, indices right
fields-700k           700,000 such fields: the stream decodes to 26.6 MB, within the 32 MiB a
                      stream may decode to
fields-streams        100,000 fields as in fields-right, each in an object stream of its own

contents-100mb        base.pdf signed with a /Contents of 100 MiB of hex (50 MiB of room, the CMS
                      and then zeros): a document of some 100 MB that is nearly all that string
"""
import binascii
import os
import re
import subprocess
import sys
import zlib

FIRST_LISTED = 2000
COUNTS = {"10k": 10_000, "100k": 100_000, "1m": 1_000_000, "8m": 8_000_000}
PAGES = 200_000
FIELDS = 100_000
FAN_OUT = 10
ROOM = 8192
DATE = b"D:20250301120000Z"
SIGNER = b"Max M\\374ller"  # the test signer's common name, in PDFDocEncoding


def qpdf(*args):
    run = subprocess.run(["qpdf", *args], capture_output=True)
    # 3: written or shown with warnings
    if run.returncode not in (0, 3):
        sys.exit("qpdf %s: %s" % (" ".join(args), run.stderr.decode(errors="replace")))
    return run.stdout


class Doc:
    """A PDF and what the next incremental update needs of it."""

    def __init__(self, data, size, root, catalog, stream, ids=None):
        self.data, self.size, self.root, self.catalog, self.stream, self.ids = data, size, root, catalog, stream, ids
        self.prev = int(re.findall(rb"startxref\s+(\d+)", data[-1024:])[-1])

    @staticmethod
    def read(path):
        """A document by its newest section's trailer; its catalog as the file holds it, or as qpdf
        shows it when it lies in an object stream."""
        data = open(path, "rb").read()
        prev = int(re.findall(rb"startxref\s+(\d+)", data[-1024:])[-1])
        stream = data[prev:prev + 4] != b"xref"
        section = data[prev:data.index(b"stream" if stream else b"startxref", prev)]
        root = int(re.search(rb"/Root (\d+) 0 R", section).group(1))
        ids = re.search(rb"/ID\s*\[[^\]]*\]", section)
        catalog = re.search(rb"\n%d 0 obj\s*(<<.*?>>)\s*endobj" % root, data, re.S)
        catalog = catalog.group(1) if catalog else qpdf("--show-object=%d" % root, path).strip()
        return Doc(data, int(re.search(rb"/Size (\d+)", section).group(1)), root, catalog, stream,
                   ids.group(0) if ids else None)

    def offset(self, number):
        return self.data.rindex(b"\n%d 0 obj" % number) + 1

    def trailer_keys(self, size):
        return b"/Size %d /Root %d 0 R /Prev %d" % (size, self.root, self.prev) + (b" " + self.ids if self.ids else b"")


def width(value):
    return max(1, (value.bit_length() + 7) // 8)


def xref_stream(number, data, index, widths, keys):
    """A cross-reference stream object: `data` the entries, `keys` the trailer's."""
    packed = zlib.compress(data, 9)
    return (b"%d 0 obj\n<< /Type /XRef /W [%d %d %d] /Index [%s] %s /Filter /FlateDecode /Length %d >>\nstream\n"
            % ((number, *widths, b" ".join(b"%d" % i for i in index), keys, len(packed))) + packed +
            b"\nendstream\nendobj\n")


def update(doc, objects, stream=None):
    """doc with `objects` [(number, body)] appended and a section listing them: a table, or a
    cross-reference stream numbered after them when `stream` (default: the kind of doc's newest)."""
    stream = doc.stream if stream is None else stream
    out = bytearray(doc.data)
    if not out.endswith(b"\n"):
        out += b"\n"
    offsets = {}
    for number, body in objects:
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    size = max([doc.size] + [n + 1 for n in offsets])
    xref = len(out)
    if stream:
        number, size = size, size + 1
        offsets[number] = xref
        w = width(xref)
        numbers = sorted(offsets)
        data = b"".join(b"\x01" + offsets[n].to_bytes(w, "big") + b"\x00" for n in numbers)
        index = [x for n in numbers for x in (n, 1)]
        out += xref_stream(number, data, index, (1, w, 1), doc.trailer_keys(size))
    else:
        out += b"xref\n" + b"".join(b"%d 1\n%010d 00000 n \n" % (n, offsets[n]) for n in sorted(offsets))
        out += b"trailer\n<< " + doc.trailer_keys(size) + b" >>\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    return Doc(bytes(out), size, doc.root, doc.catalog, stream, doc.ids)


def cms(signed, folder):
    path = os.path.join(folder, "range.bin")
    open(path, "wb").write(signed)
    der = subprocess.run(["openssl", "cms", "-sign", "-binary", "-noattr", "-md", "sha256", "-in", path, "-signer",
                          "signer.pem", "-inkey", "signer.key", "-certfile", "inter.pem", "-outform", "DER"],
                         cwd=folder, capture_output=True, check=True).stdout
    os.remove(path)
    return der


def sign(doc, folder, fields=None, room=ROOM):
    """doc signed by an update holding the signature's value, its field and the form: the form
    written again with `fields` (the bytes of its /Fields' references) and the new field, or, when
    `fields` is None, a new form and the catalog written again naming it."""
    value, field = doc.size, doc.size + 1
    objects = [
        (value, b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /M (" + DATE + b") /Name (" + SIGNER + b")"
                b" /ByteRange [0 /********** /********** /**********] /Contents <" + b"0" * (2 * room) + b"> >>"),
        (field, b"<< /FT /Sig /T (Bench) /V %d 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 >>" % value),
    ]
    form = re.search(rb"/AcroForm (\d+) 0 R", doc.catalog)
    if form:
        objects.append((int(form.group(1)), b"<< /Fields [" + fields + b" %d 0 R] /SigFlags 3 >>" % field))
    else:
        objects.append((field + 1, b"<< /Fields [%d 0 R] /SigFlags 3 >>" % field))
        objects.append((doc.root, doc.catalog[:-2].rstrip() + b" /AcroForm %d 0 R >>" % (field + 1)))
    d = update(doc, objects)
    data = bytearray(d.data)
    start = data.index(b"/Contents <", len(doc.data)) + len(b"/Contents ")
    end = start + 2 * room + 2
    placeholder = data.index(b"/ByteRange [0 /", len(doc.data))
    old = data[placeholder:data.index(b"]", placeholder) + 1]
    data[placeholder:placeholder + len(old)] = (b"/ByteRange [0 %d %d %d]" % (start, end, len(data) - end)).ljust(len(old))
    blob = cms(bytes(data[:start] + data[end:]), folder)
    assert len(blob) <= room
    data[start + 1:start + 1 + 2 * len(blob)] = binascii.hexlify(blob)
    d.data = bytes(data)
    if not form:
        d.catalog = objects[-1][1]
    return d


# ---- the entry-listing family

def listing(doc, shape, n):
    """doc with an update whose cross-reference data lists n entries in use from FIRST_LISTED."""
    out = bytearray(doc.data)
    size = FIRST_LISTED + n
    at = doc.offset(doc.root)
    number = doc.size  # the update's own objects: its sections, object stream 10 of the type-2 shapes
    if shape in ("stream", "hybrid", "index8") or shape.startswith("sections"):
        entries = (b"\x01" + at.to_bytes(2, "big")) * n
        widths, index = (1, 2, 0), [FIRST_LISTED, n]
    else:
        container = number + 1
        entries = b"".join(b"\x02" + container.to_bytes(2, "big") + bytes([1 + i % 255]) for i in range(255))
        entries = (entries * (n // 255 + 1))[:4 * n]
        widths, index = (1, 2, 1), [FIRST_LISTED, n]
        if shape == "type2-short":
            head = b"%d 0 " % FIRST_LISTED
            body = head + b"0"
            stream_at = len(out)
            out += (b"%d 0 obj\n<< /Type /ObjStm /N 1 /First %d /Length %d >>\nstream\n" % (container, len(head), len(body))
                    + body + b"\nendstream\nendobj\n")
            entries = b"\x01" + stream_at.to_bytes(2, "big") + b"\x00" + entries
            index = [container, 1] + index
    if shape == "index8":
        entries, index = entries * 8, index * 8
    packed = None
    prev = doc.prev
    sections = {"sections40": 40, "sections1000": 1000}.get(shape, 1)
    for k in range(sections):
        keys = b"/Size %d /Root %d 0 R /Prev %d" % (size, doc.root, prev) + (b" " + doc.ids if doc.ids else b"")
        xref = len(out)
        if shape == "hybrid":
            # the hidden stream is no trailer: it has no /Prev, the table's trailer has
            out += xref_stream(number, entries, index, widths, b"/Size %d" % size)
            table = len(out)
            out += b"xref\n%d 1\n%010d 00000 n \n" % (number, xref)
            out += b"trailer\n<< " + keys + b" /XRefStm %d >>\n" % xref
            xref = table
        else:
            if packed is None:
                packed = zlib.compress(entries, 9)
            out += (b"%d 0 obj\n<< /Type /XRef /W [%d %d %d] /Index [%s] %s /Filter /FlateDecode /Length %d >>\n"
                    b"stream\n" % (number + k, *widths, b" ".join(b"%d" % i for i in index), keys, len(packed)) +
                    packed + b"\nendstream\nendobj\n")
        out += b"startxref\n%d\n%%%%EOF\n" % xref
        prev = xref
    return bytes(out)


# ---- 200,000 pages

def pages_document(tree):
    """The unsigned document: catalog 1, root node 2, font 3, content 4, the pages from 5 on, the
    tree's inner nodes after them."""
    first = 5
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
            3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
    text = b"BT /F1 24 Tf 72 760 Td (A page of many) Tj ET"
    objs[4] = b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream"
    parent = {}
    level = list(range(first, first + PAGES))
    counts = {p: 1 for p in level}
    following = first + PAGES
    nodes = {}
    while tree and len(level) > FAN_OUT:
        upper = []
        for i in range(0, len(level), FAN_OUT):
            kids = level[i:i + FAN_OUT]
            node, following = following, following + 1
            nodes[node] = kids
            counts[node] = sum(counts[k] for k in kids)
            for k in kids:
                parent[k] = node
            upper.append(node)
        level = upper
    nodes[2] = level
    for k in level:
        parent[k] = 2
    counts[2] = PAGES
    for node, kids in nodes.items():
        objs[node] = (b"<< /Type /Pages" + (b" /Parent %d 0 R" % parent[node] if node != 2 else b"") +
                      b" /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % counts[node])
    for p in range(first, first + PAGES):
        objs[p] = (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >>"
                   b" /Contents 4 0 R >>" % parent[p])
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = [0] * following
    for n in range(1, following):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % following
    out += b"".join(b"%010d 00000 n \n" % offsets[n] for n in range(1, following))
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (following, xref)
    return bytes(out)


# ---- forms of many fields

def fields_body(i, compact):
    return b"<</FT/Tx/T(f%d)>>" % i if compact else b"<< /FT /Tx /T (f%d) /V (%d) >>" % (i, i)


def object_stream(numbers, bodies):
    """The dictionary and data of an object stream holding `bodies` as objects `numbers`."""
    head, at = [], 0
    for number, body in zip(numbers, bodies):
        head.append(b"%d %d" % (number, at))
        at += len(body) + 1
    head = b" ".join(head) + b"\n"
    packed = zlib.compress(head + b"\n".join(bodies) + b"\n", 9)
    return (b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n" %
            (len(bodies), len(head), len(packed)) + packed + b"\nendstream")


def fields_pdf(count, right=True, apart=False, compact=False):
    """Catalog 1, pages 2, page 3, form 4, the fields from 6 on, in object stream 5 or (`apart`) each
    in a stream of its own numbered after them; the cross-reference stream last. `right`: each
    type-2 entry's index names the field's place in its stream, else the place half the stream
    further on (modulo its length)."""
    first = 6
    numbers = list(range(first, first + count))
    bodies = [fields_body(i, compact) for i in range(count)]
    fields = b" ".join(b"%d 0 R" % n for n in numbers)
    objs = [(1, b"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"),
            (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
            (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"),
            (4, b"<< /Fields [" + fields + b"] >>")]
    container = {}
    if apart:
        for k, (n, body) in enumerate(zip(numbers, bodies)):
            objs.append((first + count + k, object_stream([n], [body])))
            container[n] = (first + count + k, 0)
    else:
        objs.append((5, object_stream(numbers, bodies)))
        for k, n in enumerate(numbers):
            container[n] = (5, k if right else (k + count // 2) % count)
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n, body in objs:
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref_number = max(max(offsets), numbers[-1]) + 1
    offsets[xref_number] = len(out)
    w = width(max(len(out), xref_number, count))
    entries = bytearray(b"\x00" + bytes(w) + b"\xff" * w)
    for n in range(1, xref_number + 1):
        if n in offsets:
            entries += b"\x01" + offsets[n].to_bytes(w, "big") + bytes(w)
        elif n in container:
            stream, index = container[n]
            entries += b"\x02" + stream.to_bytes(w, "big") + index.to_bytes(w, "big")
        else:
            entries += b"\x00" + bytes(w) + bytes(w)
    xref = offsets[xref_number]
    out += xref_stream(xref_number, bytes(entries), [0, xref_number + 1], (1, w, w),
                       b"/Size %d /Root 1 0 R" % (xref_number + 1))
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    return Doc(bytes(out), xref_number + 1, 1, objs[0][1], True), fields


FIELD_FORMS = {
    "fields-right": dict(count=FIELDS),
    "fields-wrong": dict(count=FIELDS, right=False),
    "fields-300k": dict(count=300_000, compact=True),
    "fields-700k": dict(count=700_000, compact=True),
    "fields-streams": dict(count=FIELDS, apart=True),
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = os.path.abspath(sys.argv[1])
    wanted = set(sys.argv[2:])

    def want(name):
        return not wanted or name in wanted

    def write(name, data):
        open(os.path.join(folder, name + ".pdf"), "wb").write(data)

    base = Doc.read(os.path.join(folder, "base.pdf"))
    signed = sign(base, folder)
    write("signed", signed.data)
    for label, n in COUNTS.items():
        for shape in ("stream", "sections40", "hybrid", "type2-missing", "type2-short"):
            if want("list-%s-%s" % (shape, label)):
                write("list-%s-%s" % (shape, label), listing(signed, shape, n))
    if want("list-sections1000-10k"):
        write("list-sections1000-10k", listing(signed, "sections1000", COUNTS["10k"]))
    if want("list-index8-1m"):
        write("list-index8-1m", listing(signed, "index8", COUNTS["1m"]))

    # qpdf takes most of a minute over 200,000 pages: both trees are rewritten at once
    rewriting = []
    for tree in (False, True):
        name = "pages-" + ("tree" if tree else "flat")
        if not (want(name) or want(name + "-objstm")):
            continue
        plain = os.path.join(folder, name + "-unsigned.pdf")
        open(plain, "wb").write(pages_document(tree))
        if want(name + "-objstm"):
            packed = os.path.join(folder, name + "-objstm-unsigned.pdf")
            rewriting.append((name + "-objstm", packed, subprocess.Popen(
                ["qpdf", "--object-streams=generate", "--deterministic-id", plain, packed])))
        if want(name):
            write(name, sign(Doc.read(plain), folder).data)
    for name, packed, run in rewriting:
        if run.wait() not in (0, 3):
            sys.exit("qpdf could not rewrite " + name)
        write(name, sign(Doc.read(packed), folder).data)
        os.remove(packed)
    for tree in ("flat", "tree"):
        plain = os.path.join(folder, "pages-%s-unsigned.pdf" % tree)
        if os.path.exists(plain):
            os.remove(plain)

    for name, form in FIELD_FORMS.items():
        if want(name):
            doc, fields = fields_pdf(**form)
            write(name, sign(doc, folder, fields=fields).data)

    if want("contents-100mb"):
        write("contents-100mb", sign(base, folder, room=50 << 20).data)


if __name__ == "__main__":
    main()
