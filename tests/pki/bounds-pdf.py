#!/usr/bin/python3
"""Writes a small one-page PDF that tests a reader's bounds in one way.

usage: bounds-pdf.py OUT CASE [N]

  overlap N       an object stream whose table lists N objects that all start at the same offset,
                  where a flat array of 20,000 numbers stands (the page's /Annots refers to one);
                  N = 1 is an ordinary object stream
  long-number     an object stream whose table holds a number of 600 digits
  objstm-zeros N  an object stream whose one object is an array of zeros, N KiB decoded
  content-refs N  the page's content marks its text with a property list of dictionaries nested N
                  levels, with an entry /R 1 5x R every 50 levels (a reader takes "5x" for the
                  generation number of a reference)
  content-bomb N  the page's content: its text, then zeros, in one Flate stream of N MiB decoded
  dss-bomb N      a document security store whose certificate is a Flate stream of N MiB decoded
  icc N           the page's colour space is an ICC profile stream (/N 3) whose data is N "[" and
                  N "<<": a stream with /N that no cross-reference data names as an object stream
  revisions N     N revisions: the document, then N - 1 incremental updates that each write the
                  page again, with a classic cross-reference section and /Prev
  superseded N    the page of the first revision holds dictionaries nested N levels; an
                  incremental update writes the page again without them
  fields-apart N  a form of N text fields, each a widget of the page and each in an object stream
                  of its own, named Signature1 to SignatureN (in turn a literal string with an
                  escape, a hexadecimal string, and UTF-16BE); each stream holds blanks after its
                  field, so that the streams together decode to some 90 % of the room a reader
                  gives object streams (32 times the file's size and 256 KiB): a reader that took
                  that room again for each stream decoded again would refuse the document

The cross-reference data is a cross-reference stream (PDF 1.5) whose offsets this script counts.
"""
import copy
import sys
import zlib

TEXT = b"BT /F1 24 Tf 72 760 Td (Gefunden) Tj ET\n"


def deflate_zeros(prefix, mib):
    """Flate data of `prefix` followed by zeros up to `mib` MiB, made in pieces."""
    z = zlib.compressobj(9)
    out = [z.compress(prefix)]
    block = b"0" * (1 << 20)
    left = (mib << 20) - len(prefix)
    while left > 0:
        n = min(left, len(block))
        out.append(z.compress(block[:n]))
        left -= n
    out.append(z.flush())
    return b"".join(out)


class Writer:
    def __init__(self):
        self.data = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        self.rows = {}  # object number -> (type, field2, field3)

    def obj(self, number, body, stream=None):
        self.rows[number] = (1, len(self.data), 0)
        if stream is None:
            self.data += b"%d 0 obj\n%s\nendobj\n" % (number, body)
        else:
            self.data += b"%d 0 obj\n%s\nstream\n" % (number, body) + stream + b"\nendstream\nendobj\n"

    def objstm(self, number, table, objects, listed):
        body = b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %%d >>" % (len(listed), len(table))
        content = zlib.compress(table + objects)
        self.obj(number, body % len(content), content)
        for index, n in enumerate(listed):
            self.rows[n] = (2, number, index)

    def finish(self, root):
        number = max(self.rows) + 1
        self.rows[number] = (1, len(self.data), 0)
        size = number + 1
        entries = b""
        for n in range(size):
            kind, f2, f3 = self.rows.get(n, (0, 0, 65535 if n == 0 else 0))
            entries += bytes([kind]) + f2.to_bytes(4, "big") + f3.to_bytes(2, "big")
        xref = len(self.data)
        self.data += (b"%d 0 obj\n<< /Type /XRef /Size %d /Root %d 0 R /W [1 4 2] /Length %d >>\nstream\n"
                      % (number, size, root, len(entries)) + entries +
                      b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref)
        return bytes(self.data)


def page_document(w, content, annots=b"", extra_catalog=b""):
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R %s >>" % extra_catalog)
    w.obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    w.obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
             b"/Contents 5 0 R %s >>" % annots)
    w.obj(4, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    w.obj(5, b"<< /Filter /FlateDecode /Length %d >>" % len(content), content)


def revisions(n, nest=b""):
    data = bytearray(b"%PDF-1.7\n")
    offsets = []
    for body in (b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] %s>>" % nest):
        offsets.append(len(data))
        data += b"%d 0 obj\n%s\nendobj\n" % (len(offsets), body)
    prev = len(data)
    data += b"xref\n0 4\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    data += b"trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % prev
    for i in range(n - 1):
        at = len(data)
        data += b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 %d] >>\nendobj\n" % (842 - i)
        xref = len(data)
        data += b"xref\n3 1\n%010d 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
            at, prev, xref)
        prev = xref
    return bytes(data)


def field_name(k):
    name = b"Signature%d" % k
    if k % 3 == 0:
        return b"(Sig\\156ature%d)" % k
    if k % 3 == 1:
        return b"<" + name.hex().encode() + b">"
    return b"<FEFF" + name.decode().encode("utf-16-be").hex().upper().encode() + b">"


def fields_apart(w, n):
    """Catalog 1 with form 6, page 3 whose /Annots lists the fields 10 on; field k in stream 10 + n + k."""
    fields = [10 + k for k in range(n)]
    refs = b" ".join(b"%d 0 R" % f for f in fields)
    page_document(w, zlib.compress(TEXT), b"/Annots [%s]" % refs, extra_catalog=b"/AcroForm 6 0 R")
    w.obj(6, b"<< /Fields [%s] >>" % refs)
    blanks = 0
    for pad in range(2):
        # The room follows the file's size, which the padding hardly moves: written twice, the
        # second time with the padding the first file's size asks for.
        w2 = Writer()
        w2.data = bytearray(w.data)
        w2.rows = dict(w.rows)
        for k, f in enumerate(fields):
            body = (b"<< /FT /Tx /T %s /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>" % field_name(k + 1)
                    + b" " * blanks)
            w2.objstm(10 + n + k, b"%d 0 " % f, body, [f])
        size = len(copy.deepcopy(w2).finish(1))
        blanks = int(0.9 * (32 * size + 256 * 1024) / n)
    w.data, w.rows = w2.data, w2.rows


def main():
    out, case = sys.argv[1], sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    w = Writer()
    if case in ("overlap", "long-number", "objstm-zeros"):
        page_document(w, zlib.compress(TEXT), b"/Annots 7 0 R")
        if case == "overlap":
            table = b"".join(b"%d 0 " % (7 + i) for i in range(n))
            objects = b"[" + b" ".join(b"%d" % (i % 10) for i in range(20000)) + b"]"
            w.objstm(6, table, objects, [7 + i for i in range(n)])
        elif case == "objstm-zeros":
            w.objstm(6, b"7 0 ", b"[" + b"0 " * (n * 512) + b"]", [7])
        else:
            table = b"7 0 8 " + b"9" * 600 + b" "
            w.objstm(6, table, b"[] []", [7, 8])
    elif case == "content-refs":
        opened = b"".join(b"<< /R 1 5x R /A " if level % 50 == 49 else b"<< /A " for level in range(n))
        content = b"/OC " + opened + b"1" + b" >>" * n + b" BDC " + TEXT + b"EMC\n"
        page_document(w, zlib.compress(content))
    elif case == "content-bomb":
        page_document(w, deflate_zeros(TEXT, n))
    elif case == "icc":
        page_document(w, zlib.compress(TEXT), b"/Group << /S /Transparency /CS [/ICCBased 6 0 R] >>")
        profile = b"[" * n + b"<<" * n
        w.obj(6, b"<< /N 3 /Length %d >>" % len(profile), profile)
    elif case == "dss-bomb":
        page_document(w, zlib.compress(TEXT), extra_catalog=b"/DSS 6 0 R")
        w.obj(6, b"<< /Certs [7 0 R] >>")
        bomb = deflate_zeros(b"", n)
        w.obj(7, b"<< /Filter /FlateDecode /Length %d >>" % len(bomb), bomb)
    elif case == "revisions":
        open(out, "wb").write(revisions(n))
        return
    elif case == "fields-apart":
        fields_apart(w, n)
    elif case == "superseded":
        open(out, "wb").write(revisions(2, b"/Nest " + b"<< /A " * n + b"1" + b" >>" * n + b" "))
        return
    else:
        sys.exit("unknown case " + case)
    open(out, "wb").write(w.finish(1))


main()
