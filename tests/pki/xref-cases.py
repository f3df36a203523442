#!/usr/bin/python3
"""Writes a PDF whose cross-reference structure has one unusual shape, as an incremental update of
a signed PDF: IN stays the prefix of OUT, but for sign-streams, hybrid-fresh and linearized, which
write IN anew first.

usage: xref-cases.py IN OUT CASE [--sections table|stream] [--object page|catalog|acroform]
                     [--table-entry free|omit|prev-free] [--revisions N] [--width N] [--depth N]
                     [--prev main|first-page] [--links N] [--entry KEY] [--loop] [--signer DIR]
                     [--canary]

IN is one of two kinds: a signed PDF whose newest section is a classic table (podofo.pdf), or one
whose sections are cross-reference streams (the output of sign-streams). An update's sections are
of IN's newest kind, or of the kind --sections names, where the case leaves the choice: the
page-tree, loop, chain, startxref, generation and signature cases and linearized (which then makes
qpdf write object streams); the hybrid cases write a table and a hidden stream, the compressed-entry
and field-width cases a cross-reference stream, whatever the option says.

Objects written again are as qpdf shows them (--show-object). An object a case "moves" is written
changed, so that which version a reader took shows: the first page with /MediaBox [0 0 600 800]
(pdfinfo: "600 x 800 pts"), the catalog with /MarkInfo << /Marked true >> (pdfinfo: "Tagged:
yes"), the AcroForm with one more field, an unsigned signature field named after the case (pdfsig
lists it); each with /XrefCase (CASE), which qpdf --show-object shows. --object chooses it
(default acroform).

Cases that sign need --signer DIR, a folder holding signer.pem, signer.key and inter.pem (that of
make-pdfs.sh): the signature (adbe.pkcs7.detached, fixed /M) is `openssl cms -sign -binary -noattr`
over its byte range, and the field a widget in the first page's /Annots, as signing tools do. No
case writes a time or a random byte: the same input and arguments give the same bytes.

--canary  before the update's first section, an object no section lists: the catalog again with
          /MarkInfo << /Suspects true >>. A reader that rebuilds the table by scanning the file
          takes it (pdfinfo: "Suspects: yes"), one that follows the sections does not; poppler
          rebuilds silently, so this shows when it did.

The base of cross-reference streams
  sign-streams  IN (unsigned: base.pdf) written again by qpdf with object streams and a fixed /ID,
                then signed by an update whose section is a cross-reference stream, its catalog,
                field, AcroForm and page in a new object stream, the signature dictionary alone
                uncompressed. (Of the signing tools, pdfsig keeps a stream section when it signs
                such a file; podofosign writes a table without /Prev over it.)

Hybrid sections: a table whose trailer's /XRefStm names a cross-reference stream no /Prev names
  hybrid        the --object moved into a new object stream that the table lists; the hidden
                stream alone lists the moved object (type 2). --table-entry: "free" (default), the
                same table marks its number free (next generation 65535); "omit", the table leaves
                it out; "prev-free", the table leaves it out and names by /Prev a table of its own
                that marks it free, the layout the format describes. A reader of the table alone
                keeps the older object; a reader that takes the hidden stream's entry for a number
                its table marks free or leaves out takes the moved one. poppler takes the hidden
                entry for omit and prev-free only
  hybrid-all    every object of IN that is neither a stream nor a signature dictionary moved,
                unchanged, into one object stream that only the hidden stream lists; --table-entry
                as for hybrid. A reader of the tables alone loses the catalog, pages and form
  hybrid-fresh  IN (unsigned: base.pdf) written anew as one hybrid revision, as office writers do:
                a full table marking the pages node and the font free (65535), which stand in an
                object stream, then an empty table ("xref 0 0") whose /XRefStm names the hidden
                stream and whose /Prev names the full one; then signed by an update (a table)

Compressed entries whose container is no object stream (a cross-reference stream update; the
entry is that of --object; the signature stays findable through the page's /Annots)
  type2-page    the container is the first page: a dictionary, no stream
  type2-dict    the container is a new dictionary << /Type /ObjStm /N 1 /First 4 >> without stream
  type2-integer the container is a new object, the integer 7
  type2-content the container is the page's content stream: a stream, but no object stream
  objstm-self   a new object stream whose header lists itself first and whose entry is type 2
                inside itself (the moved object second): it can be read only through itself
  objstm-nested the moved object in an object stream that is listed (type 2) inside another
                object stream, its dictionary, "stream", data and "endstream" written there

Chains of object streams: the --object moved into object stream 1, whose entry --entry (Length,
N, First, Filter or DecodeParms) names an object stored in object stream 2, whose same entry names
an object stored in object stream 3, and so on for --links N links (default 1000); the last
stream's entry is direct. With --loop the last stream's entry names an object stored in the
first. Reading the moved object means reading the chain, in a reader that follows it: poppler
answers "Bad 'Length' attribute" from some 300 links on. The format keeps an object stream's
/Length out of object streams. With --entry Extends each stream's /Extends names the next stream
(with --loop, the last names the first): no reader needs it to read the objects a stream holds
  objstm-chain  as above

Page tree
  unlisted-kid  the pages node written again with a second kid: a new page (300 x 300) written in
                the update that no section lists, its number below the update's /Size. A reader
                that scans the file finds it, one that follows the sections must not
  missing-kid   as unlisted-kid, the kid's object written nowhere

Loops (an update of a marker << /Marker (KEEP-ME) >> and the catalog again, /KeepMe naming it;
the sections of prev-self and prev-pair list every object of the document, so that a reader that
reads each section once and stops at a repeat has all of it)
  prev-self     one section whose /Prev names itself
  prev-pair     two sections naming each other by /Prev: the newer lists the update's objects,
                the older every object
  prev-self-update  one section listing the update's objects alone whose /Prev names itself: the
                sections of IN are read by no reader that follows /Prev, and the catalog's /AcroForm
                and /Pages name objects no section read lists (poppler rebuilds the table)
  prev-zero     one section listing the update's objects alone whose /Prev is 0, where the header
                stands and no section: the sections of IN are read by no reader that takes 0 for
                "none", and the catalog's /AcroForm and /Pages name objects no section read lists
  xrefstm-self  a table listing the update's objects whose /XRefStm names its own offset, that of
                the word "xref"
  xrefstm-prev  a cross-reference stream listing the catalog (/Prev to IN's newest section), then
                a table listing the marker whose trailer names that stream by both /Prev and
                /XRefStm: one section reached twice, to be read once

Long chains
  chain         --revisions N (default 128) updates, each its own section: the first writes the
                marker and the catalog, each later one the marker again with /Revision i, so the
                marker shows /Revision N and the signature stays in IN, the oldest revisions.
                Written in one pass: 10,000 revisions (some 3 MB) take about a second

Field widths of a cross-reference stream (an update listing object 0 free at generation 65535,
the marker compressed in a new object stream, the catalog, that stream and the section itself)
  wide          /W [1 N 2], N of --width (default 8): offsets in N bytes, their high bytes zero
  wide-all      /W [N N N]: the type and the third field as wide (poppler reads a type field of
                at most 4 bytes and rebuilds the table otherwise)

startxref (an update of the marker and the catalog)
  startxref-zeros  the offset written with 20 leading zeros
  startxref-plus   the offset written "+N" (poppler reads 0 and rebuilds the table)
  comments         comment lines wherever the format allows white space and qpdf reads them
                   without a warning: between "startxref" and its offset, before "%%EOF", before
                   and after a table's "trailer" and inside the trailer or the stream's dictionary

Generations
  reuse         a first update frees the page's font F (next generation 1), a second writes F at
                generation 1 (Courier, where it was Helvetica: pdffonts shows which) and the page
                again naming "F 1 R"
  reuse-stale   as reuse, but the page keeps naming "F 0 R": qpdf keys its table by number and
                generation, and keeps the freed generation 0 of a table alive
  generation-65535  the marker written at generation 65535, the catalog naming "M 65535 R"
  acroform-generation  the AcroForm written again at generation 1 (moved: one more field) while
                the catalog still names it at generation 0

Signatures (need --signer)
  nested-sig    a new signature whose value dictionary holds /Nest, --depth (default 200)
                dictionaries deep: << /A << /A ... 1 >> >>. poppler verifies it up to a depth of
                498, qpdf reads it up to 499
  cut-update    a new signature update, its objects and its signature (/ByteRange to the end of
                the file) present, but no section, no startxref, no %%EOF after them: the newest
                section is IN's, so only a reader that rebuilds the table sees the update
  linearized    IN (unsigned: base.pdf) written anew by qpdf --linearize, then a signature update
                whose /Prev names the main section (--prev main, the default), skipping the
                first-page section that startxref names and that alone lists the catalog, the
                first page and its resources; --prev first-page names it, as a writer should. The
                update leaves the page as it is

After the last %%EOF
  trailing-bytes  IN followed by 1,024 bytes holding no object (blank and comment lines, NUL and
                  high bytes; no "obj", "xref", "trailer", "startxref" or "%%EOF"): the contrast
                  to cut-update
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import zlib


def qpdf(*args):
    return subprocess.run(["qpdf", *args], capture_output=True, check=True).stdout


def qpdf_write(*args):
    # qpdf exits 3 when it wrote the file with warnings.
    result = subprocess.run(["qpdf", *args], capture_output=True)
    if result.returncode not in (0, 3):
        sys.exit(result.stderr.decode(errors="replace"))


def qpdf_objects(path):
    """Every object as qpdf's JSON (version 2) gives it, by "obj:N G R"."""
    return json.loads(qpdf("--json=2", "--json-key=qpdf", path))["qpdf"][1]


def with_keys(text, keys):
    """The dictionary `text` with `keys` (PDF text) put first."""
    text = text.strip()
    assert text.startswith(b"<<"), text[:40]
    return b"<< " + keys + b" " + text[2:].lstrip()


def without_key(text, key):
    """The dictionary `text` without the entry `key` whose value is a name, number, reference or
    an array without nested arrays (what qpdf shows for the entries removed here)."""
    return re.sub(rb"/" + key + rb"\s+(\[[^\]]*\]|\d+ \d+ R|<<[^<>]*>>|/?[^\s/\[\]<>]+)", b"", text, count=1)


def objstm_parts(members):
    """The offset table and the objects of an object stream holding `members` ((number, body),
    ...): what its /First and its data are made of."""
    offsets, content = [], b""
    for n, text in members:
        offsets.append(b"%d %d" % (n, len(content)))
        content += text + b"\n"
    return b" ".join(offsets) + b"\n", content


class Source:
    """What an update of IN needs to know, read through qpdf: the newest trailer, the objects as
    qpdf resolves them, and the merged table of every object."""

    def __init__(self, path):
        self.path = path
        self.data = open(path, "rb").read()
        self.header = self.data.find(b"%PDF-")
        trailer = qpdf("--show-object=trailer", path)
        self.size = int(re.search(rb"/Size (\d+)", trailer).group(1))
        self.root = int(re.search(rb"/Root (\d+) \d+ R", trailer).group(1))
        self.keep = b" ".join(m.group(0) for key in (rb"/Info \d+ \d+ R", rb"/ID \[[^\]]*\]")
                              for m in [re.search(key, trailer)] if m)
        self.prev = int(re.findall(rb"startxref\s+(\d+)", self.data)[-1])
        self.stream = not self.data.startswith(b"xref", self.header + self.prev)
        self.xref = {}  # number: (type, field 2, field 3) of a cross-reference stream
        for line in qpdf("--show-xref", path).decode().splitlines():
            m = re.match(r"(\d+)/(\d+): uncompressed; offset = (\d+)", line)
            if m:
                self.xref[int(m.group(1))] = (1, int(m.group(3)), int(m.group(2)))
            m = re.match(r"(\d+)/0: compressed; stream = (\d+), index = (\d+)", line)
            if m:
                self.xref[int(m.group(1))] = (2, int(m.group(2)), int(m.group(3)))
        self.catalog = self.show(self.root)
        pages = qpdf("--show-pages", path)
        self.page = int(re.search(rb"page 1: (\d+) \d+ R", pages).group(1))
        self.pages = int(re.search(rb"/Pages (\d+) \d+ R", self.catalog).group(1))
        form = re.search(rb"/AcroForm (\d+) \d+ R", self.catalog)
        self.acroform = int(form.group(1)) if form else None

    def show(self, number, generation=0):
        """The object as qpdf shows it; of a stream, its dictionary."""
        text = qpdf("--show-object=%d,%d" % (number, generation), self.path).strip()
        return re.sub(rb"^Object is stream\.\s+Dictionary:\s*", b"", text)

    def font(self):
        page = self.show(self.page)
        return int(re.search(rb"/Font << /\w+ (\d+) 0 R", page).group(1))


class Writer:
    """The bytes of OUT: IN's, then objects and cross-reference sections appended."""

    def __init__(self, src, kind):
        self.src = src
        self.kind = kind
        self.out = bytearray(src.data)
        if not self.out.endswith(b"\n"):
            self.out += b"\n"
        self.next = src.size
        self.prev = src.prev
        self.canary = None  # an object to write, unlisted, before the first section

    def offset(self):
        return len(self.out) - self.src.header

    def number(self):
        self.next += 1
        return self.next - 1

    def obj(self, number, body, generation=0):
        """Writes an uncompressed object; its entry."""
        at = self.offset()
        self.out += b"%d %d obj\n" % (number, generation) + body + b"\nendobj\n"
        return (1, at, generation)

    def objstm(self, number, members):
        """Writes object stream `number` holding `members` ((number, body), ...); the entries of
        the stream and of the members."""
        table, body = objstm_parts(members)
        content = zlib.compress(table + body)
        entries = {number: self.obj(number, b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\n"
                                    b"stream\n" % (len(members), len(table), len(content)) + content
                                    + b"\nendstream")}
        for index, (n, _) in enumerate(members):
            entries[n] = (2, number, index)
        return entries

    def size(self, entries):
        return max([self.src.size, self.next] + [n + 1 for n in entries])

    def trailer_keys(self, entries, prev, extra):
        link = b" /Prev %d" % prev if prev is not None else b""
        return b"/Size %d /Root %d 0 R %s%s%s" % (self.size(entries), self.src.root, self.src.keep, link, extra)

    @staticmethod
    def linked(entries):
        """`entries` with the free ones (type 0, field 2 None) linked into one list from object 0."""
        entries = dict(entries)
        free = sorted(n for n, e in entries.items() if e[0] == 0 and n != 0)
        chain = [0] + free + [0]
        for n, following in zip(chain, chain[1:]):
            entries[n] = (0, following, 65535 if n == 0 else entries[n][2])
        return entries

    def table(self, entries, prev="default", extra=b""):
        """Writes a classic section for `entries` (types 0 and 1); its offset."""
        prev = self.prev if prev == "default" else prev
        entries = self.linked(entries) if entries else {}
        self.write_canary()
        at = self.offset()
        rows = sorted(entries.items())
        self.out += b"xref\n" if rows else b"xref\n0 0\n"
        start = 0
        while start < len(rows):
            end = start
            while end + 1 < len(rows) and rows[end + 1][0] == rows[end][0] + 1:
                end += 1
            self.out += b"%d %d\n" % (rows[start][0], end - start + 1)
            for _, (kind, field2, field3) in rows[start:end + 1]:
                assert kind in (0, 1), "a table holds no compressed entry"
                self.out += b"%010d %05d %s \n" % (field2, field3, b"f" if kind == 0 else b"n")
            start = end + 1
        self.out += b"trailer\n<< %s >>\n" % self.trailer_keys(entries, prev, extra)
        return at

    def xref_stream(self, entries, prev="default", extra=b"", widths=(1, 4, 2), number=None):
        """Writes a cross-reference stream (uncompressed) for `entries` and itself; its offset."""
        prev = self.prev if prev == "default" else prev
        number = self.number() if number is None else number
        entries = dict(entries)
        if any(e[0] == 0 for n, e in entries.items() if n != 0):
            entries = self.linked(entries)
        self.write_canary()
        at = self.offset()
        entries[number] = (1, at, 0)
        rows = sorted(entries.items())
        data = b"".join(b"".join(v.to_bytes(w, "big") for v, w in zip(e, widths)) for _, e in rows)
        runs = []
        for n, _ in rows:
            if runs and runs[-1][0] + runs[-1][1] == n:
                runs[-1][1] += 1
            else:
                runs.append([n, 1])
        index = b" ".join(b"%d %d" % (first, count) for first, count in runs)
        self.out += (b"%d 0 obj\n<< /Type /XRef %s /W [%d %d %d] /Index [%s] /Length %d >>\nstream\n"
                     % (number, self.trailer_keys(entries, prev, extra), *widths, index, len(data))
                     + data + b"\nendstream\nendobj\n")
        return at

    def write_canary(self):
        if self.canary is not None:
            self.obj(*self.canary)
            self.canary = None

    def section(self, entries, kind=None, **options):
        return (self.table if (kind or self.kind) == "table" else self.xref_stream)(entries, **options)

    def end(self, at, written=None):
        self.out += b"startxref\n%s\n%%%%EOF\n" % (written if written is not None else b"%d" % at)
        self.prev = at

    def save(self, path):
        open(path, "wb").write(bytes(self.out))


# ---- signatures

PLACEHOLDER = 8192  # bytes of /Contents
RANGE = b"/ByteRange [0 /********** /********** /**********]"


class Signer:
    def __init__(self, folder):
        if not folder:
            sys.exit("this case signs: --signer DIR is needed")
        self.files = [os.path.join(folder, f) for f in ("signer.pem", "signer.key", "inter.pem")]

    def sign(self, data):
        cert, key, chain = self.files
        return subprocess.run(["openssl", "cms", "-sign", "-binary", "-noattr", "-md", "sha256", "-signer", cert,
                               "-inkey", key, "-certfile", chain, "-outform", "DER"],
                              input=data, capture_output=True, check=True).stdout


def signature_objects(w, name, extra=b"", annotate=True):
    """A new signature of field `name`: the value dictionary (uncompressed, first) and the field,
    the AcroForm and, when it was none, the catalog, as (number, body); with `annotate` the field
    is a widget of the first page too, in its /Annots, as signing tools do."""
    src = w.src
    value, field = w.number(), w.number()
    page = b" /P %d 0 R" % src.page if annotate else b""
    objects = [(value, b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"
                       b" /M (D:20250301120000Z)" + extra + b" " + RANGE +
                b" /Contents <" + b"0" * (2 * PLACEHOLDER) + b"> >>"),
               (field, b"<< /FT /Sig /T (%s) /V %d 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132%s >>"
                % (name, value, page))]
    if annotate:
        text = src.show(src.page)
        if re.search(rb"/Annots \[", text):
            text = re.sub(rb"/Annots \[([^\]]*)\]", lambda m: b"/Annots [" + m.group(1) + b"%d 0 R ]" % field, text)
        else:
            assert b"/Annots" not in text, "an indirect /Annots array is not written here"
            text = with_keys(text, b"/Annots [ %d 0 R ]" % field)
        objects.append((src.page, text))
    if src.acroform is not None:
        form = src.show(src.acroform)
        form = re.sub(rb"/Fields \[([^\]]*)\]", lambda m: b"/Fields [" + m.group(1) + b"%d 0 R ]" % field, form)
        objects.append((src.acroform, form))
    else:
        form = w.number()
        objects.append((form, b"<< /Fields [ %d 0 R ] /SigFlags 3 >>" % field))
        objects.append((src.root, with_keys(src.catalog, b"/AcroForm %d 0 R" % form)))
    return objects


def sign(out, signer):
    """Fills the last signature placeholder of `out` (the whole file after it written)."""
    at = out.rindex(RANGE)
    start = out.index(b"/Contents <", at) + len(b"/Contents ")
    end = start + 2 * PLACEHOLDER + 2
    written = b"/ByteRange [0 %d %d %d]" % (start, end, len(out) - end)
    out[at:at + len(RANGE)] = written.ljust(len(RANGE))
    blob = signer.sign(bytes(out[:start] + out[end:]))
    assert len(blob) <= PLACEHOLDER
    out[start + 1:start + 1 + 2 * len(blob)] = blob.hex().upper().encode()


def signed_update(w, signer, name, compressed=False, extra=b"", annotate=True):
    """Appends a new signature and its section; signs it."""
    objects = signature_objects(w, name, extra, annotate)
    value = objects[0]
    entries = {value[0]: w.obj(*value)}
    if compressed:
        entries.update(w.objstm(w.number(), objects[1:]))
    else:
        for n, body in objects[1:]:
            entries[n] = w.obj(n, body)
    w.end(w.section(entries))
    sign(w.out, signer)


# ---- what a case changes


def moved(w, what, case):
    """The object `what` written again so that what a reader took shows: its number and body, and
    the new objects it names, as (number, body)."""
    src = w.src
    mark = b"/XrefCase (%s)" % case.encode()
    if what == "page":
        page = without_key(src.show(src.page), b"MediaBox")
        return src.page, with_keys(page, mark + b" /MediaBox [0 0 600 800]"), []
    if what == "catalog":
        return src.root, with_keys(src.catalog, mark + b" /MarkInfo << /Marked true >>"), []
    if src.acroform is None:
        sys.exit("IN has no AcroForm to move")
    field = w.number()
    form = src.show(src.acroform)
    form = re.sub(rb"/Fields \[([^\]]*)\]", lambda m: b"/Fields [" + m.group(1) + b"%d 0 R ]" % field, form)
    return src.acroform, with_keys(form, mark), [(field, b"<< /FT /Sig /T (%s) >>" % case.encode())]


def marker_update(w, revision=None):
    """The marker and the catalog naming it, written uncompressed; their entries."""
    marker = w.number()
    subject = b" /Revision %d" % revision if revision is not None else b""
    entries = {marker: w.obj(marker, b"<< /Marker (KEEP-ME)%s >>" % subject)}
    entries[w.src.root] = w.obj(w.src.root, with_keys(w.src.catalog, b"/KeepMe %d 0 R" % marker))
    return marker, entries


def every_object(w, entries):
    """The entries of IN's merged table with `entries` over them, and object 0 free."""
    if w.kind == "table" and any(e[0] == 2 for e in w.src.xref.values()):
        sys.exit("IN has compressed objects, which a table cannot list: use --sections stream")
    listed = dict(w.src.xref)
    listed.update(entries)
    listed[0] = (0, 0, 65535)
    return listed


# ---- the cases


def case_sign_streams(args, src):
    work = tempfile.TemporaryDirectory()
    rewritten = os.path.join(work.name, "streams.pdf")
    qpdf_write("--object-streams=generate", "--deterministic-id", src.path, rewritten)
    w = Writer(Source(rewritten), "stream")
    w.work = work
    signed_update(w, Signer(args.signer), b"XS1", compressed=True)
    return w


def hybrid(w, members, mode, prev="default"):
    """Writes `members` ((number, body), ...) into a new object stream, the hidden stream listing
    them, and the sections around it by `mode` (--table-entry); returns the offset of the section
    that names the hidden stream. The free entries have next generation 65535, as the format asks
    of hidden objects."""
    stream, hidden = w.number(), w.number()
    compressed = w.objstm(stream, members)
    listed = {stream: compressed.pop(stream)}
    hidden_at = w.xref_stream(compressed, prev=None, number=hidden)
    listed[hidden] = (1, hidden_at, 0)
    free = {n: (0, None, 65535) for n, _ in members}
    if mode == "free":
        listed.update(free)
    elif mode == "prev-free":
        listed.update(free)
        prev = w.table(listed, prev=prev)
        listed = {}
    return w.table(listed, prev=prev, extra=b" /XRefStm %d" % hidden_at)


def case_hybrid(args, src, w):
    number, body, extra = moved(w, args.object, "hybrid")
    w.end(hybrid(w, [(number, body)] + extra, args.table_entry))


def moveable(src):
    """The objects of IN that are neither streams nor signature dictionaries, by number."""
    numbers = []
    for key, value in qpdf_objects(src.path).items():
        m = re.match(r"obj:(\d+) 0 R$", key)
        if not m or "stream" in value or int(m.group(1)) not in src.xref:
            continue
        body = value.get("value")
        if isinstance(body, dict) and body.get("/Type") in ("/Sig", "/DocTimeStamp"):
            continue
        numbers.append(int(m.group(1)))
    return sorted(numbers)


def case_hybrid_all(args, src, w):
    w.end(hybrid(w, [(n, src.show(n)) for n in moveable(src)], args.table_entry))


def case_hybrid_fresh(args, src):
    signer = Signer(args.signer)
    streams = {int(re.match(r"obj:(\d+) ", key).group(1)) for key, value in qpdf_objects(src.path).items()
               if key.startswith("obj:") and "stream" in value}
    fresh = Source.__new__(Source)
    fresh.__dict__.update(src.__dict__)
    fresh.data, fresh.header, fresh.prev, fresh.acroform = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n", 0, None, None
    w = Writer(fresh, "table")
    hidden_numbers = [src.pages, src.font()]
    listed = {}
    for n in sorted(src.xref):
        text = src.show(n)
        if n in hidden_numbers or re.search(rb"/Type /(XRef|ObjStm)\b", text):
            continue
        if n in streams:
            data = qpdf("--show-object=%d" % n, "--raw-stream-data", src.path)
            text = with_keys(without_key(text, b"Length"), b"/Length %d" % len(data))
            listed[n] = w.obj(n, text + b"\nstream\n" + data + b"\nendstream")
        else:
            listed[n] = w.obj(n, text)
    w.next = max(src.xref) + 1
    stream, hidden = w.number(), w.number()
    compressed = w.objstm(stream, [(n, src.show(n)) for n in hidden_numbers])
    listed[stream] = compressed.pop(stream)
    hidden_at = w.xref_stream(compressed, prev=None, number=hidden)
    listed[hidden] = (1, hidden_at, 0)
    for n in hidden_numbers:
        listed[n] = (0, None, 65535)
    # The main section lists every number; the update section after it lists none and names the
    # hidden stream, as the format's example and the hybrid files of common office writers do.
    w.end(w.table(listed, prev=None))
    w.end(w.table({}, extra=b" /XRefStm %d" % hidden_at))
    signed_update(w, signer, b"XH1")
    return w


def case_type2(args, src, w):
    target = {"page": src.page, "catalog": src.root, "acroform": src.acroform}[args.object]
    if target is None:
        sys.exit("IN has no AcroForm")
    entries = {}
    if args.case == "type2-page":
        container = src.page
    elif args.case == "type2-content":
        container = int(re.search(rb"/Contents (\d+) 0 R", src.show(src.page)).group(1))
    else:
        container = w.number()
        body = b"<< /Type /ObjStm /N 1 /First 4 >>" if args.case == "type2-dict" else b"7"
        entries[container] = w.obj(container, body)
    entries[target] = (2, container, 0)
    w.end(w.xref_stream(entries))


def case_objstm_self(args, src, w):
    number, body, extra = moved(w, args.object, args.case)
    stream = w.number()
    members = [(number, body)] + extra
    # The header's own entry holds a dictionary as its object: what the stream says of itself.
    members = [(stream, b"<< /Type /ObjStm /N %d >>" % (len(members) + 1))] + members
    table, content = objstm_parts(members)
    data = zlib.compress(table + content)
    w.obj(stream, b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
          % (len(members), len(table), len(data)) + data + b"\nendstream")
    entries = {n: (2, stream, i) for i, (n, _) in enumerate(members)}
    w.end(w.xref_stream(entries))


def case_objstm_nested(args, src, w):
    number, body, extra = moved(w, args.object, args.case)
    outer, inner = w.number(), w.number()
    members = [(number, body)] + extra
    table, content = objstm_parts(members)
    inner_text = (b"<< /Type /ObjStm /N %d /First %d /Length %d >>\nstream\n"
                  % (len(members), len(table), len(table + content)) + table + content + b"\nendstream")
    entries = w.objstm(outer, [(inner, inner_text)])
    for i, (n, _) in enumerate(members):
        entries[n] = (2, inner, i)
    w.end(w.xref_stream(entries))


def case_objstm_chain(args, src, w):
    number, body, extra = moved(w, args.object, args.case)
    key = args.entry.encode()
    streams = [w.number() for _ in range(args.links + 1)]
    if key == b"Extends":
        # Each stream extends the next; nothing is stored apart.
        held, loop = [], None
    else:
        held = [w.number() for _ in range(args.links)]  # stream i's entry, stored in stream i + 1
        loop = w.number() if args.loop else None  # the last stream's, stored in the first
    members = [(number, body)] + extra
    if loop is not None:
        # Never read: decoding the first stream again ends the chain.
        members.append((loop, b"0"))
    entries = {}
    for i, stream in enumerate(streams):
        table, content = objstm_parts(members)
        data = zlib.compress(table + content)
        keys = {b"N": b"%d" % len(members), b"First": b"%d" % len(table), b"Filter": b"/FlateDecode",
                b"DecodeParms": b"<< /Predictor 1 >>", b"Length": b"%d" % len(data)}
        last = i == len(streams) - 1
        if key == b"Extends":
            if not last or args.loop:
                keys[key] = b"%d 0 R" % streams[0 if last else i + 1]
            following = []
        elif not last or args.loop:
            following = [(held[i], keys[key])] if not last else []
            keys[key] = b"%d 0 R" % (loop if last else held[i])
        else:
            following = []
        text = b" ".join(b"/%s %s" % item for item in keys.items())
        entries[stream] = w.obj(stream, b"<< /Type /ObjStm %s >>\nstream\n" % text + data + b"\nendstream")
        for index, (n, _) in enumerate(members):
            entries[n] = (2, stream, index)
        members = following
    w.end(w.xref_stream(entries))


def case_kid(args, src, w):
    kid = w.number()
    pages = src.show(src.pages)
    pages = re.sub(rb"/Kids \[([^\]]*)\]", lambda m: b"/Kids [" + m.group(1) + b"%d 0 R ]" % kid, pages)
    pages = re.sub(rb"/Count \d+", b"/Count 2", pages)
    entries = {src.pages: w.obj(src.pages, pages)}
    if args.case == "unlisted-kid":
        w.obj(kid, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 300 300] /XrefCase (unlisted-kid) >>" % src.pages)
    w.end(w.section(entries))


def case_loops(args, src, w):
    marker, entries = marker_update(w)
    # A section names one written after it, or itself, by a placeholder of ten digits, the offset
    # then written over it.
    placeholder = 10 ** 9

    def fill(section, offset):
        start = w.src.header + section
        w.out[start:] = bytes(w.out[start:]).replace(b"/Prev %d" % placeholder, b"/Prev %10d" % offset, 1)

    if args.case == "prev-zero":
        w.end(w.section(entries, prev=0))
    elif args.case in ("prev-self", "prev-self-update"):
        written = w.section(every_object(w, entries) if args.case == "prev-self" else entries, prev=placeholder)
        fill(written, written)
        w.end(written)
    elif args.case == "prev-pair":
        older = w.section(every_object(w, entries), prev=placeholder)
        newer = w.section(entries, prev=older)
        fill(older, newer)
        w.end(newer)
    elif args.case == "xrefstm-self":
        written = w.table(entries, extra=b" /XRefStm %d" % placeholder)
        start = w.src.header + written
        w.out[start:] = bytes(w.out[start:]).replace(b"/XRefStm %d" % placeholder, b"/XRefStm %10d" % written, 1)
        w.end(written)
    else:  # xrefstm-prev
        catalog = {src.root: entries.pop(src.root)}
        shared = w.xref_stream(catalog)
        w.end(w.table(entries, prev=shared, extra=b" /XRefStm %d" % shared))


def case_chain(args, src, w):
    for revision in range(1, args.revisions + 1):
        if revision == 1:
            marker, entries = marker_update(w, revision=1)
        else:
            entries = {marker: w.obj(marker, b"<< /Marker (KEEP-ME) /Revision %d >>" % revision)}
        w.end(w.section(entries))


def case_wide(args, src, w):
    if not 1 <= args.width <= 8:
        sys.exit("--width is 1 to 8")
    marker = w.number()
    stream = w.number()
    entries = w.objstm(stream, [(marker, b"<< /Marker (KEEP-ME) >>")])
    entries[src.root] = w.obj(src.root, with_keys(src.catalog, b"/KeepMe %d 0 R" % marker))
    entries[0] = (0, 0, 65535)
    widths = (args.width,) * 3 if args.case == "wide-all" else (1, args.width, 2)
    w.end(w.xref_stream(entries, widths=widths))


def case_startxref(args, src, w):
    marker, entries = marker_update(w)
    at = w.section(entries)
    w.end(at, b"0" * 20 + b"%d" % at if args.case == "startxref-zeros" else b"+%d" % at)


def case_comments(args, src, w):
    marker, entries = marker_update(w)
    at = w.section(entries)
    start = w.src.header + at
    section = bytes(w.out[start:])
    if w.kind == "table":
        section = section.replace(b"trailer\n<< ", b"% before the trailer\ntrailer\n% after it\n<< % inside it\n", 1)
    else:
        section = section.replace(b"<< /Type /XRef", b"<< % inside the dictionary\n/Type /XRef", 1)
    w.out[start:] = section
    w.out += b"startxref\n%% the offset follows\n%d\n%% the end follows\n%%%%EOF\n" % at
    w.prev = at


def case_reuse(args, src, w):
    font = src.font()
    w.end(w.section({font: (0, None, 1)}))
    entries = {font: w.obj(font, b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /XrefCase (%s) >>"
                           % args.case.encode(), generation=1)}
    if args.case == "reuse":
        page = re.sub(rb"(?<!\d)%d 0 R" % font, b"%d 1 R" % font, src.show(src.page))
        entries[src.page] = w.obj(src.page, page)
    w.end(w.section(entries))


def case_generation_65535(args, src, w):
    marker = w.number()
    entries = {marker: w.obj(marker, b"<< /Marker (KEEP-ME) >>", generation=65535)}
    entries[src.root] = w.obj(src.root, with_keys(src.catalog, b"/KeepMe %d 65535 R" % marker))
    w.end(w.section(entries))


def case_acroform_generation(args, src, w):
    number, body, extra = moved(w, "acroform", args.case)
    entries = {number: w.obj(number, body, generation=1)}
    for n, text in extra:
        entries[n] = w.obj(n, text)
    w.end(w.section(entries))


def case_nested_sig(args, src, w):
    nest = b"<< /A " * args.depth + b"1" + b" >>" * args.depth
    signed_update(w, Signer(args.signer), b"XN1", extra=b" /Nest " + nest)


def case_cut_update(args, src, w):
    signer = Signer(args.signer)
    for n, body in signature_objects(w, b"XC1"):
        w.obj(n, body)
    sign(w.out, signer)


def case_linearized(args, src):
    work = tempfile.TemporaryDirectory()
    linear = os.path.join(work.name, "linear.pdf")
    streams = ["--object-streams=generate"] if args.sections == "stream" else []
    qpdf_write("--linearize", "--deterministic-id", *streams, src.path, linear)
    lin = Source(linear)
    w = Writer(lin, "stream" if lin.stream else "table")
    if args.prev == "main":
        at = lin.header + lin.prev
        w.prev = int(re.search(rb"/Prev (\d+)", lin.data[at:at + 4096]).group(1))
    w.work = work
    # The page stays where the first-page section alone lists it.
    signed_update(w, Signer(args.signer), b"XL1", annotate=False)
    return w


def case_trailing(args, src, w):
    tail = bytearray(b"\n% nothing follows\n\n")
    tail += bytes(200) + b"\n" + bytes(range(0x80, 0x100)) * 2 + b"\n"
    tail += b"%" + b"=" * 62 + b"\n"
    while len(tail) < 1024:
        tail += b" " * min(63, 1023 - len(tail)) + b"\n"
    for word in (b"obj", b"xref", b"trailer", b"startxref", b"%%EOF"):
        assert word not in tail
    w.out += tail


CASES = {
    "hybrid": case_hybrid, "hybrid-all": case_hybrid_all,
    "type2-page": case_type2, "type2-dict": case_type2, "type2-integer": case_type2, "type2-content": case_type2,
    "objstm-self": case_objstm_self, "objstm-nested": case_objstm_nested, "objstm-chain": case_objstm_chain,
    "unlisted-kid": case_kid, "missing-kid": case_kid,
    "prev-self": case_loops, "prev-pair": case_loops, "xrefstm-self": case_loops, "xrefstm-prev": case_loops,
    "prev-self-update": case_loops, "prev-zero": case_loops, "comments": case_comments,
    "chain": case_chain, "wide": case_wide, "wide-all": case_wide,
    "startxref-zeros": case_startxref, "startxref-plus": case_startxref,
    "reuse": case_reuse, "reuse-stale": case_reuse, "generation-65535": case_generation_65535,
    "acroform-generation": case_acroform_generation,
    "nested-sig": case_nested_sig, "cut-update": case_cut_update, "trailing-bytes": case_trailing,
}
NEW_DOCUMENT = {"sign-streams": case_sign_streams, "hybrid-fresh": case_hybrid_fresh, "linearized": case_linearized}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("src")
    parser.add_argument("dst")
    parser.add_argument("case", choices=sorted(list(CASES) + list(NEW_DOCUMENT)))
    parser.add_argument("--sections", choices=("table", "stream"))
    parser.add_argument("--object", choices=("page", "catalog", "acroform"), default="acroform")
    parser.add_argument("--table-entry", choices=("free", "omit", "prev-free"), default="free")
    parser.add_argument("--revisions", type=int, default=128)
    parser.add_argument("--width", type=int, default=8)
    parser.add_argument("--depth", type=int, default=200)
    parser.add_argument("--links", type=int, default=1000)
    parser.add_argument("--entry", choices=("Length", "N", "First", "Filter", "DecodeParms", "Extends"),
                        default="Length")
    parser.add_argument("--loop", action="store_true")
    parser.add_argument("--prev", choices=("first-page", "main"), default="main")
    parser.add_argument("--signer")
    parser.add_argument("--canary", action="store_true")
    args = parser.parse_args()
    src = Source(args.src)
    if args.case in NEW_DOCUMENT:
        w = NEW_DOCUMENT[args.case](args, src)
    else:
        w = Writer(src, args.sections or ("stream" if src.stream else "table"))
        if args.canary:
            w.canary = (src.root, with_keys(src.catalog, b"/XrefCase (canary) /MarkInfo << /Suspects true >>"))
        CASES[args.case](args, src, w)
    w.save(args.dst)


main()
