#!/usr/bin/python3
"""Appends an incremental update to a PDF that damages one of the trees its writers walk.

usage: tree-pdf.py IN OUT SHAPE
       tree-pdf.py IN OUTDIR --every   writes OUTDIR/SHAPE.pdf for every shape, from one reading of IN

  The page tree (the catalog's /Pages, written again):
    kids_empty          /Kids []
    kids_null           /Kids [null]
    kids_number         /Kids [5]
    kids_direct         /Kids holding a direct page dictionary
    kids_font           /Kids naming a font of the first page
    kids_catalog        /Kids naming the catalog
    kids_stream         /Kids naming the first page's content stream
    kids_field          /Kids naming the first field of /AcroForm (or a field the update adds)
    kids_free           /Kids naming an object the update's section lists as free
    kids_missing        /Kids naming an object no section lists
    page_untyped        the first page written again without /Type
    mediabox_self       the first page's /MediaBox naming an object that is a reference to itself
    pages_without_kids  /Kids names a node of /Type /Pages without /Kids before the first page
    count_above         /Count 7 over the one page
    pages_loop          /Kids names the first page and node A; A's /Kids names B, B's names A
  The first page's /Annots (written again):
    annots_number       /Annots 5
    annots_name         /Annots /Foo
    annots_dict         /Annots << >>
  The catalog's /Names /EmbeddedFiles (new objects):
    embedded_loop       the tree's root whose /Kids names itself
    embedded_deep       a chain of DEEP nodes, each the only kid of the one before, the last one
                        naming a file specification
  The catalog (written again):
    pages_absent        without /Pages
  The interactive form:
    acroform_missing    the catalog's /AcroForm naming an object no section lists
    acroform_free       the catalog's /AcroForm naming an object the update's section lists as free
    acroform_null       the catalog's /AcroForm null
    field_lost          the form written again without its first field, whose widget stays in the
                        page's /Annots, written again without /T and with /Parent naming a new
                        field << /T (Signature1) /Kids [the widget] >>: a reader that finds fields
                        through the pages lists it as Signature1
    fields_number       /Fields 5 in the form dictionary (written again, or a new one)
    fields_shared       /Fields also naming a chain of SHARED fields, each the parent of the next
                        twice over (/Kids [next next]): 2^SHARED paths through a few objects
  References to references (an object whose value is a reference: "5 0 obj 6 0 R endobj"),
  which qpdf and pdfsig read through:
    chain_acroform      the catalog's /AcroForm naming an object that names the form
    chain_fields        the form's /Fields naming an object that names an object holding the
                        array (written again)
    chain_pages         the catalog's /Pages naming an object that names the pages node
    chain_names         the catalog's /Names naming an object that names a new names dictionary,
                        whose /EmbeddedFiles names an object that names a tree of one file
    chain_annots        the first page's /Annots naming an object that names the array it held
                        (written again)
    chain_loop          the catalog's /AcroForm naming one of two objects that name each other

The objects written again are those qpdf reads (--json), with one entry changed; the update has a
cross-reference table and a trailer with the newest trailer's /Root, /Info, /ID and /Prev. IN is a
document with one page whose newest section is a table (podofo.pdf, pdfsig1.pdf).
"""
import copy
import json
import os
import re
import subprocess
import sys

DEEP = 3000  # far beyond the depth of any name tree a writer makes
SHARED = 40

SHAPES = [
    "kids_empty", "kids_null", "kids_number", "kids_direct", "kids_font", "kids_catalog",
    "kids_stream", "kids_field", "kids_free", "kids_missing", "page_untyped", "mediabox_self",
    "pages_without_kids", "count_above", "pages_loop", "annots_number", "annots_name",
    "annots_dict", "embedded_loop", "embedded_deep", "acroform_missing", "fields_number",
    "fields_shared", "pages_absent", "acroform_free", "acroform_null", "field_lost",
    "chain_acroform", "chain_fields", "chain_pages", "chain_names", "chain_annots", "chain_loop",
]


def qpdf(*args):
    return subprocess.run(["qpdf", *args], capture_output=True, check=True).stdout


def literal(text):
    return b"(" + re.sub(rb"([()\\])", rb"\\\1", text) + b")"


def pdf(value):
    """A value of qpdf's JSON (version 2) as PDF syntax."""
    if value is None:
        return b"null"
    if value is True:
        return b"true"
    if value is False:
        return b"false"
    if isinstance(value, (int, float)):
        return repr(value).encode()
    if isinstance(value, list):
        return b"[" + b" ".join(pdf(v) for v in value) + b"]"
    if isinstance(value, dict):
        return b"<<" + b"".join(b" " + k.encode() + b" " + pdf(v) for k, v in value.items()) + b" >>"
    if value.startswith("/") or re.fullmatch(r"\d+ \d+ R", value):
        return value.encode()
    if value.startswith("b:"):
        return b"<" + value[2:].encode() + b">"
    if value.startswith("u:"):
        text = value[2:]
        if all(0x20 <= ord(c) < 0x7F for c in text):
            return literal(text.encode())
        return b"<feff" + text.encode("utf-16-be").hex().encode() + b">"
    raise ValueError(value)


def ref(value):
    number, generation = re.fullmatch(r"(\d+) (\d+) R", value).groups()
    return int(number), int(generation)


class Source:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        self.path = path
        values = self.values("trailer")
        self.trailer = values["trailer"]
        self.size = self.trailer["/Size"]
        self.root = ref(self.trailer["/Root"])
        self.catalog = self.value(self.root)
        self.pages = ref(self.catalog["/Pages"])
        self.page = ref(re.search(rb"page 1: (\d+ \d+ R)", qpdf("--show-pages", path)).group(1).decode())
        self.pages_value = self.value(self.pages)
        self.page_value = self.value(self.page)
        page = self.page_value
        self.contents = ref(page["/Contents"] if isinstance(page["/Contents"], str) else page["/Contents"][0])
        fonts = page["/Resources"]["/Font"]
        self.font = ref(next(iter(fonts.values())))
        form = self.catalog.get("/AcroForm")
        self.form = ref(form) if isinstance(form, str) else None
        self.form_value = self.value(self.form) if self.form else None
        fields = self.form_value.get("/Fields", []) if self.form else []
        self.field = ref(fields[0]) if fields else None
        self.prev = int(re.findall(rb"startxref\s+(\d+)", self.data)[-1])

    def values(self, *objects):
        args = ["--json=2", "--json-key=qpdf"] + ["--json-object=%s" % o for o in objects]
        doc = json.loads(qpdf(*args, self.path))
        return {key: entry.get("value") for key, entry in doc["qpdf"][1].items()}

    def value(self, reference):
        return self.values("%d" % reference[0])["obj:%d %d R" % reference]


class Update:
    """The objects of one update; written after the source's bytes with a table and a trailer."""

    def __init__(self, source):
        self.source = source
        self.objects = {}  # (number, generation) -> body
        self.free = []  # numbers listed as free
        self.next = source.size

    def new(self):
        number = self.next
        self.next += 1
        return (number, 0)

    def put(self, reference, body):
        self.objects[reference] = body if isinstance(body, bytes) else pdf(body)

    def write(self, path):
        data = bytearray(self.source.data)
        if not data.endswith(b"\n"):
            data += b"\n"
        header = data.find(b"%PDF-")
        offsets = {}
        for (number, generation), body in sorted(self.objects.items()):
            offsets[number] = (len(data) - header, generation)
            data += b"%d %d obj\n" % (number, generation) + body + b"\nendobj\n"
        xref = len(data) - header
        data += b"xref\n0 1\n0000000000 65535 f \n"
        rows = []  # [first number, entries] of consecutive numbers
        for number in sorted(list(offsets) + self.free):
            if number in offsets:
                line = b"%010d %05d n \n" % offsets[number]
            else:
                line = b"0000000000 00001 f \n"
            if rows and rows[-1][0] + len(rows[-1][1]) == number:
                rows[-1][1].append(line)
            else:
                rows.append([number, [line]])
        for first, lines in rows:
            data += b"%d %d\n" % (first, len(lines)) + b"".join(lines)
        trailer = {k: v for k, v in self.source.trailer.items() if k in ("/Root", "/Info", "/ID")}
        trailer["/Size"] = max([self.next] + [n + 1 for n in offsets] + [n + 1 for n in self.free])
        trailer["/Prev"] = self.source.prev
        data += b"trailer\n" + pdf(trailer) + b"\nstartxref\n%d\n%%%%EOF\n" % xref
        with open(path, "wb") as out:
            out.write(data)


def r(reference):
    return "%d %d R" % reference


def shaped(source, shape):
    update = Update(source)
    pages = copy.deepcopy(source.pages_value)
    page = copy.deepcopy(source.page_value)
    catalog = copy.deepcopy(source.catalog)

    def kids(*items):
        pages["/Kids"] = list(items)
        update.put(source.pages, pages)

    if shape == "kids_empty":
        kids()
    elif shape == "kids_null":
        kids(None)
    elif shape == "kids_number":
        kids(5)
    elif shape == "kids_direct":
        kids({"/Type": "/Page", "/Parent": r(source.pages), "/MediaBox": [0, 0, 595, 842]})
    elif shape == "kids_font":
        kids(r(source.font))
    elif shape == "kids_catalog":
        kids(r(source.root))
    elif shape == "kids_stream":
        kids(r(source.contents))
    elif shape == "kids_field":
        field = source.field
        if field is None:
            field = update.new()
            update.put(field, {"/FT": "/Tx", "/T": "u:Feld", "/Rect": [0, 0, 10, 10]})
        kids(r(field))
    elif shape == "kids_free":
        free = update.next
        update.next += 1
        update.free.append(free)
        kids("%d 0 R" % free)
    elif shape == "kids_missing":
        kids("%d 0 R" % (update.next + 100))
    elif shape == "page_untyped":
        del page["/Type"]
        update.put(source.page, page)
    elif shape == "mediabox_self":
        box = update.new()
        update.put(box, r(box).encode())
        page["/MediaBox"] = r(box)
        update.put(source.page, page)
    elif shape == "pages_without_kids":
        node = update.new()
        update.put(node, {"/Type": "/Pages", "/Parent": r(source.pages), "/Count": 0})
        kids(r(node), r(source.page))
    elif shape == "count_above":
        pages["/Count"] = 7
        update.put(source.pages, pages)
    elif shape == "pages_loop":
        a, b = update.new(), update.new()
        update.put(a, {"/Type": "/Pages", "/Parent": r(source.pages), "/Kids": [r(b)], "/Count": 1})
        update.put(b, {"/Type": "/Pages", "/Parent": r(a), "/Kids": [r(a)], "/Count": 1})
        pages["/Count"] = 2
        kids(r(source.page), r(a))
    elif shape.startswith("annots_"):
        page["/Annots"] = {"annots_number": 5, "annots_name": "/Foo", "annots_dict": {}}[shape]
        update.put(source.page, page)
    elif shape == "embedded_loop":
        names, tree = update.new(), update.new()
        update.put(names, {"/EmbeddedFiles": r(tree)})
        update.put(tree, {"/Kids": [r(tree)]})
        catalog["/Names"] = r(names)
        update.put(source.root, catalog)
    elif shape == "embedded_deep":
        names, filespec = update.new(), update.new()
        chain = [update.new() for _ in range(DEEP)]
        update.put(filespec, {"/Type": "/Filespec", "/F": "u:deep.txt"})
        for node, kid in zip(chain, chain[1:]):
            update.put(node, b"<< /Kids [%s] >>" % r(kid).encode())
        update.put(chain[-1], b"<< /Names [(deep.txt) %s] >>" % r(filespec).encode())
        update.put(names, {"/EmbeddedFiles": r(chain[0])})
        catalog["/Names"] = r(names)
        update.put(source.root, catalog)
    elif shape == "pages_absent":
        del catalog["/Pages"]
        update.put(source.root, catalog)
    elif shape == "acroform_missing":
        catalog["/AcroForm"] = "%d 0 R" % (update.next + 100)
        update.put(source.root, catalog)
    elif shape == "acroform_free":
        free = update.next
        update.next += 1
        update.free.append(free)
        catalog["/AcroForm"] = "%d 0 R" % free
        update.put(source.root, catalog)
    elif shape == "acroform_null":
        catalog["/AcroForm"] = None
        update.put(source.root, catalog)
    elif shape == "field_lost":
        if source.field is None:
            raise SystemExit("IN has no field to lose")
        form = copy.deepcopy(source.form_value)
        form["/Fields"] = [f for f in form["/Fields"] if f != r(source.field)]
        update.put(source.form, form)
        parent = update.new()
        update.put(parent, {"/T": "u:Signature1", "/Kids": [r(source.field)]})
        widget = copy.deepcopy(source.value(source.field))
        widget.pop("/T", None)
        widget["/Parent"] = r(parent)
        update.put(source.field, widget)
    elif shape == "fields_number":
        if source.form:
            form = copy.deepcopy(source.form_value)
            form["/Fields"] = 5
            update.put(source.form, form)
        else:
            catalog["/AcroForm"] = {"/Fields": 5}
            update.put(source.root, catalog)
    elif shape == "fields_shared":
        chain = [update.new() for _ in range(SHARED)]
        for i, (field, kid) in enumerate(zip(chain, chain[1:])):
            update.put(field, {"/T": "u:f%d" % i, "/Kids": [r(kid), r(kid)]})
        update.put(chain[-1], {"/FT": "/Tx", "/T": "u:leaf"})
        if source.form:
            form = copy.deepcopy(source.form_value)
            form["/Fields"] = form.get("/Fields", []) + [r(chain[0])]
            update.put(source.form, form)
        else:
            catalog["/AcroForm"] = {"/Fields": [r(chain[0])]}
            update.put(source.root, catalog)
    elif shape.startswith("chain_"):
        def link(target):
            """A new object whose value is a reference to `target`."""
            via = update.new()
            update.put(via, r(target).encode())
            return via

        if shape == "chain_acroform":
            if source.form is None:
                raise SystemExit("IN has no form to chain to")
            catalog["/AcroForm"] = r(link(source.form))
            update.put(source.root, catalog)
        elif shape == "chain_fields":
            if source.form is None:
                raise SystemExit("IN has no form to chain to")
            form = copy.deepcopy(source.form_value)
            array = update.new()
            update.put(array, form.get("/Fields", []))
            form["/Fields"] = r(link(link(array)))
            update.put(source.form, form)
        elif shape == "chain_pages":
            catalog["/Pages"] = r(link(source.pages))
            update.put(source.root, catalog)
        elif shape == "chain_names":
            names, tree, filespec, data = update.new(), update.new(), update.new(), update.new()
            update.put(data, b"<< /Type /EmbeddedFile /Length 6 >>\nstream\nchain\n\nendstream")
            update.put(filespec, {"/Type": "/Filespec", "/F": "u:chain.txt", "/UF": "u:chain.txt",
                              "/EF": {"/F": r(data)}})
            update.put(tree, b"<< /Names [(chain.txt) %s] >>" % r(filespec).encode())
            update.put(names, {"/EmbeddedFiles": r(link(tree))})
            catalog["/Names"] = r(link(names))
            update.put(source.root, catalog)
        elif shape == "chain_annots":
            annots = page.get("/Annots", [])
            if isinstance(annots, str):
                raise SystemExit("IN's first page names its /Annots")
            array = update.new()
            update.put(array, annots)
            page["/Annots"] = r(link(array))
            update.put(source.page, page)
        elif shape == "chain_loop":
            a, b = update.new(), update.new()
            update.put(a, r(b).encode())
            update.put(b, r(a).encode())
            catalog["/AcroForm"] = r(a)
            update.put(source.root, catalog)
        else:
            raise SystemExit("unknown shape " + shape)
    else:
        raise SystemExit("unknown shape " + shape)
    return update


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    source = Source(sys.argv[1])
    if sys.argv[3] == "--every":
        for shape in SHAPES:
            shaped(source, shape).write(os.path.join(sys.argv[2], shape + ".pdf"))
    else:
        shaped(source, sys.argv[3]).write(sys.argv[2])


if __name__ == "__main__":
    main()
