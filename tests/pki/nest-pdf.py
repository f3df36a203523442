#!/usr/bin/python3
"""Appends an incremental update to a PDF that adds one entry /Nest, nested DEPTH levels deep.

usage: nest-pdf.py IN OUT WHERE KIND DEPTH [PAD]
       nest-pdf.py IN OUTDIR WHERE --every   writes OUTDIR/KIND-DEPTH.pdf for both kinds and the
                                             depths 0, 100, 1000, 20000 and 100000, from one
                                             reading of IN (and, for enc-*, one encryption of it)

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
         The object stream of the first page with /Nest, its own definition hidden where only a
         reader that follows the cross-reference stream finds it:
         objstm-in-stream   inside the stream body of another object of the update, whose /Length
                  covers it
         objstm-in-string   inside a literal string, the object of another object of the update;
                  its body hex text ([/ASCIIHexDecode /FlateDecode]), so that the string holds no
                  parenthesis or backslash
         objstm-in-comment  on a line after "%", its hex text body on the lines below
         xrefstm  the object stream an ordinary object of a hybrid update: a cross-reference table
                  and trailer whose /XRefStm names a cross-reference stream that alone lists the
                  page, as compressed in the object stream
         enc-rc4, enc-aes256  IN first encrypted by qpdf with an empty user password (RC4 with a
                  128-bit key, revision 3; AES-256, revision 6), then the page inside an object
                  stream as objstm, the stream encrypted with the document's own key
         enc-rc4-page, enc-aes256-page  IN encrypted so, then the page as for page (it holds no
                  string, so nothing of it is encrypted): the flat ordinary placement of an
                  encrypted document
  KIND   dict: << /A << /A ... 1 >> >>, array: [[ ... 1 ]]
  DEPTH  levels of KIND; 0 gives /Nest 1
  PAD    bytes of comment lines written before the update's cross-reference section (0 by
         default), so that whatever the file held near its end lies far from the new end

The objects written again are the ones qpdf shows (--show-object), so the update holds what qpdf
reads; the offsets of the update are this script's. At up to 100 levels qpdf reads every placement
(--check passes, --show-object shows /Nest) and pdfsig finds the signature valid and the update
after it; poppler alone takes the page of objstm-string for a string, as it reads the object
stream from the start of its objects rather than from the offset in the table.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import zlib


def qpdf(*args):
    return subprocess.run(["qpdf", *args], capture_output=True, check=True).stdout


def qpdf_values(pdf, *objects):
    """The objects ("trailer", or a number) as qpdf's JSON gives them (binary strings "b:<hex>"),
    by "trailer" or "obj:N 0 R"."""
    args = ["--json=2", "--json-key=qpdf"] + ["--json-object=%s" % o for o in objects]
    doc = json.loads(qpdf(*args, pdf))
    return {key: value["value"] for key, value in doc["qpdf"][1].items()}


def binary(value):
    assert value.startswith("b:"), value
    return bytes.fromhex(value[2:])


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


# ---- the document's own encryption, for the empty user password

PASSWORD_PAD = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray(len(data))
    i = j = 0
    for n, byte in enumerate(data):
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out[n] = byte ^ s[(s[i] + s[j]) & 0xFF]
    return bytes(out)


def aes_cbc(key, iv, data, encrypt=True):
    # Imported here: it takes longer to load than most placements take to write.
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    cipher = Cipher(algorithms.AES(key), modes.CBC(iv))
    worker = cipher.encryptor() if encrypt else cipher.decryptor()
    return worker.update(data) + worker.finalize()


def hash_r6(password, salt, user_key=b""):
    """The hash of revision 6 (SHA-256, then rounds of AES-128 and SHA-256/384/512)."""
    k = hashlib.sha256(password + salt + user_key).digest()
    rounds = 0
    while True:
        e = aes_cbc(k[:16], k[16:32], (password + k + user_key) * 64)
        k = (hashlib.sha256, hashlib.sha384, hashlib.sha512)[sum(e[:16]) % 3](e).digest()
        rounds += 1
        if rounds >= 64 and e[-1] <= rounds - 32:
            return k[:32]


class Encryption:
    """The file key of a document of the standard security handler that the empty user password
    opens, and its stream encryption: RC4 (revisions 2, 3) or AES-256 (revision 6)."""

    def __init__(self, pdf):
        values = qpdf_values(pdf, "trailer")
        reference = values["trailer"]["/Encrypt"]
        self.reference = reference.encode()
        number = int(reference.split()[0])
        enc = qpdf_values(pdf, str(number))["obj:%d 0 R" % number]
        first_id = binary(values["trailer"]["/ID"][0])
        r = enc["/R"]
        self.revision = r
        owner, user = binary(enc["/O"]), binary(enc["/U"])
        if r == 6:
            if hash_r6(b"", user[32:40]) != user[:32]:
                sys.exit("the empty user password does not open the document")
            self.key = aes_cbc(hash_r6(b"", user[40:48]), bytes(16), binary(enc["/UE"]), encrypt=False)
            return
        if r not in (2, 3):
            sys.exit("revision %d is not written here" % r)
        n = enc.get("/Length", 40) // 8 if r == 3 else 5
        digest = hashlib.md5(PASSWORD_PAD + owner + (enc["/P"] & 0xFFFFFFFF).to_bytes(4, "little") +
                             first_id).digest()
        if r == 3:
            for _ in range(50):
                digest = hashlib.md5(digest[:n]).digest()
        self.key = digest[:n]
        if r == 2:
            check = rc4(self.key, PASSWORD_PAD)
            expected = user
        else:
            check = rc4(self.key, hashlib.md5(PASSWORD_PAD + first_id).digest())
            for i in range(1, 20):
                check = rc4(bytes(b ^ i for b in self.key), check)
            check, expected = check[:16], user[:16]
        if check != expected:
            sys.exit("the empty user password does not open the document")

    def stream(self, number, generation, data):
        if self.revision == 6:
            iv = os.urandom(16)
            pad = 16 - len(data) % 16
            return iv + aes_cbc(self.key, iv, data + bytes([pad]) * pad)
        salt = number.to_bytes(3, "little") + generation.to_bytes(2, "little")
        key = hashlib.md5(self.key + salt).digest()[:min(len(self.key) + 5, 16)]
        return rc4(key, data)


def encrypted_copy(src, method, folder):
    out = os.path.join(folder, "encrypted.pdf")
    if method not in ("rc4", "aes256"):
        sys.exit("unknown encryption: " + method)
    method = ["128", "--use-aes=n"] if method == "rc4" else ["256"]
    subprocess.run(["qpdf", "--allow-weak-crypto", "--encrypt", "", "", *method, "--", src, out],
                   capture_output=True, check=True)
    return out


# ---- the update


def hex_lines(data, width=64):
    text = data.hex().upper().encode()
    return b"\n".join(text[i:i + width] for i in range(0, len(text), width))


def entry(kind, field2, field3):
    return bytes([kind]) + field2.to_bytes(4, "big") + field3.to_bytes(2, "big")


def object_stream(number, target, body, encryption=None, hex_body=False, one_line=False):
    """The definition "N 0 obj ... endobj" of an object stream holding `body` as object `target`;
    `one_line`: everything up to the keyword stream on the first line."""
    table = b"%d 0 " % target
    content = zlib.compress(table + body)
    filters = b"/FlateDecode"
    if hex_body:
        content = hex_lines(content)
        filters = b"[/ASCIIHexDecode /FlateDecode]"
    if encryption:
        content = encryption.stream(number, 0, content)
    head = b"%d 0 obj\n<< /Type /ObjStm /N 1 /First %d /Filter %s /Length %d >>\nstream\n" % (
        number, len(table), filters, len(content))
    if one_line:
        head = head.replace(b"\n", b" ", 2)
    return head + content + b"\nendstream\nendobj\n"


KINDS = ("dict", "array")
DEPTHS = (0, 100, 1000, 20000, 100000)


def main():
    if len(sys.argv) == 5 and sys.argv[4] == "--every":
        src, folder, where = sys.argv[1:4]
        jobs = [(os.path.join(folder, "%s-%d.pdf" % (kind, depth)), kind, depth) for kind in KINDS for depth in DEPTHS]
        pad = 0
    elif len(sys.argv) in (6, 7):
        src, dst, where, kind, depth = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
        jobs = [(dst, kind, depth)]
        pad = int(sys.argv[6]) if len(sys.argv) == 7 else 0
    else:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as scratch:
        encryption = None
        if where.startswith("enc-"):
            method, _, rest = where[len("enc-"):].partition("-")
            src = encrypted_copy(src, method, scratch)
            encryption = Encryption(src)
            where = rest or "objstm"
            if where != "objstm" and where != "page":
                sys.exit("unknown WHERE: enc-" + method + "-" + where)
        source = Source(src, where)
        if encryption and re.search(rb"[(<](?!<)", source.object.replace(b"<<", b"")):
            sys.exit("the object holds strings, which would have to be encrypted")
        for dst, kind, depth in jobs:
            write(source, dst, where, nesting(kind, depth), encryption, pad)


class Source:
    """What every update of one input needs: its bytes, what its trailer keeps, and the object
    written again with /Nest (the newest signature dictionary for sig, else the first page)."""

    def __init__(self, src, where):
        self.data = open(src, "rb").read()
        trailer = qpdf("--show-object=trailer", src)
        self.size = int(re.search(rb"/Size (\d+)", trailer).group(1))
        self.keep = b" ".join(m.group(0) for key in (rb"/Root \d+ \d+ R", rb"/Info \d+ \d+ R", rb"/ID \[[^\]]*\]",
                                                     rb"/Encrypt \d+ \d+ R")
                              for m in [re.search(key, trailer)] if m)
        self.prev = int(re.findall(rb"startxref\s+(\d+)", self.data)[-1])
        self.header = self.data.find(b"%PDF-")
        if where == "sig":
            numbers = [int(n) for n in re.findall(rb"(\d+) 0 obj\s*<<\s*/Type\s*/Sig\b", self.data)]
            if not numbers:
                # Written by qpdf's own order of keys: find the signature among the objects it lists.
                numbers = [int(n) for n in re.findall(rb"(\d+) 0 obj", self.data)
                           if b"/Type /Sig" in qpdf("--show-object=%d" % int(n), src)]
            self.target = numbers[-1]
        else:
            self.target = int(re.search(rb"page 1: (\d+) \d+ R", qpdf("--show-pages", src)).group(1))
        self.object = qpdf("--show-object=%d" % self.target, src)


def write(source, dst, where, nest, encryption, pad=0):
    size, keep, prev, header, target = source.size, source.keep, source.prev, source.header, source.target
    out = bytearray(source.data)
    if not out.endswith(b"\n"):
        out += b"\n"

    def offset():
        return len(out) - header

    def padding():
        for start in range(0, pad, 64):
            out.extend(b"%" + b"-" * (min(64, pad - start) - 2) + b"\n")

    def table_and_trailer(listed, extra=b""):
        """A classic cross-reference section for `listed` ((number, offset), ascending) and its trailer."""
        padding()
        xref = offset()
        out.extend(b"xref\n0 1\n0000000000 65535 f \n")
        for number, at in listed:
            out.extend(b"%d 1\n%010d 00000 n \n" % (number, at))
        out.extend(b"trailer\n<< /Size %d %s /Prev %d%s >>\nstartxref\n%d\n%%%%EOF\n"
                   % (max([size] + [n + 1 for n, _ in listed]), keep, prev, extra, xref))

    rows = []  # (object number, cross-reference stream entry)

    def xref_stream(number, chained=True, extra=b""):
        """The cross-reference stream `number` for the rows, listing itself, with /Prev when
        `chained`; returns its offset."""
        if chained:
            padding()
        at = offset()
        rows.append((number, entry(1, at, 0)))
        rows.sort()
        entries = b"".join(r for _, r in rows)
        index = b" ".join(b"%d 1" % n for n, _ in rows)
        link = b" /Prev %d" % prev if chained else b""
        out.extend(b"%d 0 obj\n<< /Type /XRef /Size %d %s%s /W [1 4 2] /Index [%s] /Length %d%s >>\nstream\n"
                   % (number, number + 1, keep, link, index, len(entries), extra) + entries +
                   b"\nendstream\nendobj\n")
        return at

    if where in ("sig", "page", "comment"):
        body = with_nest(source.object, nest)
        if where == "comment":
            out.extend(b"% ")
        at = offset()
        out.extend(b"%d 0 obj " % target + body + b" endobj\n")
        table_and_trailer([(target, at)])
        open(dst, "wb").write(bytes(out))
        return

    if where == "trailer":
        xref = xref_stream(size, extra=b" /Nest " + nest)
        out.extend(b"startxref\n%d\n%%%%EOF\n" % xref)
        open(dst, "wb").write(bytes(out))
        return

    body = with_nest(source.object, nest)
    if where == "objstm-string":
        # The table names the object behind the "(" of the string that holds it.
        stream_number = size
        table = b"%d 1 " % target
        content = zlib.compress(table + b"(" + body + b")")
        rows.append((target, entry(2, stream_number, 0)))
        rows.append((stream_number, entry(1, offset(), 0)))
        out.extend(b"%d 0 obj\n<< /Type /ObjStm /N 1 /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                   % (stream_number, len(table), len(content)) + content + b"\nendstream\nendobj\n")
        xref = xref_stream(size + 1)
    elif where == "objstm":
        stream_number = size
        rows.append((target, entry(2, stream_number, 0)))
        rows.append((stream_number, entry(1, offset(), 0)))
        out.extend(object_stream(stream_number, target, body, encryption))
        xref = xref_stream(size + 1)
    elif where in ("objstm-in-stream", "objstm-in-string", "objstm-in-comment"):
        host, stream_number = size, size + 1
        rows.append((target, entry(2, stream_number, 0)))
        if where == "objstm-in-stream":
            inner = object_stream(stream_number, target, body)
            rows.append((host, entry(1, offset(), 0)))
            out.extend(b"%d 0 obj\n<< /Length %d >>\nstream\n" % (host, len(inner)))
            rows.append((stream_number, entry(1, offset(), 0)))
            out.extend(inner + b"\nendstream\nendobj\n")
        elif where == "objstm-in-string":
            inner = object_stream(stream_number, target, body, hex_body=True)
            assert not re.search(rb"[()\\\r]", inner)
            rows.append((host, entry(1, offset(), 0)))
            out.extend(b"%d 0 obj\n(" % host)
            rows.append((stream_number, entry(1, offset(), 0)))
            out.extend(inner + b")\nendobj\n")
        else:
            out.extend(b"% ")
            rows.append((stream_number, entry(1, offset(), 0)))
            out.extend(object_stream(stream_number, target, body, hex_body=True, one_line=True))
        xref = xref_stream(size + 2)
    elif where == "xrefstm":
        # The table lists the object stream, not the page: a reader of the table alone keeps the
        # page of the earlier revision, one that follows /XRefStm takes it from the object stream.
        stream_number, xref_number = size, size + 1
        at = offset()
        out.extend(object_stream(stream_number, target, body))
        rows.append((target, entry(2, stream_number, 0)))
        hidden = xref_stream(xref_number, chained=False)
        table_and_trailer([(stream_number, at), (xref_number, hidden)], b" /XRefStm %d" % hidden)
        open(dst, "wb").write(bytes(out))
        return
    else:
        sys.exit("unknown WHERE: " + where)
    out.extend(b"startxref\n%d\n%%%%EOF\n" % xref)
    open(dst, "wb").write(bytes(out))


main()
