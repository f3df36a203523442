#!/usr/bin/python3
"""Signed TIFF files for the tests, made independently of the platform's code.

A second implementation of platform/doc/tiff-signatures.md in plain Python: it writes small
uncompressed TIFF files, computes their content serialisation, adds signatures made by
`openssl cms`, and makes the damaged variants the tests need.

usage:
  tiff-sign.py image OUT [--width W] [--height H] [--rows-per-strip R] [--pages P] [--exif]
                         [--big-endian]
  tiff-sign.py content IN OUT
  tiff-sign.py sign IN OUT --signer CERT --key KEY [--certfile PEM] [--md NAME]
  tiff-sign.py set-tag IN OUT (--hex HEX | --file F | --drop-last | --remove)
  tiff-sign.py pixel IN OUT             flips the first byte of the first strip or tile
  tiff-sign.py retag IN OUT TAG         changes the first byte of tag TAG's value (first IFD)
  tiff-sign.py signatures IN DIR        writes each signature of IN to DIR/sig-N.der
  tiff-sign.py damage IN OUT (--loop | --strip-outside | --duplicate-tag | --overlap N)
      --loop           the last IFD of the chain names the first as its next
      --strip-outside  the first strip offset of the first IFD lies past the end of the file
      --duplicate-tag  the first IFD's second entry takes the tag number of the first
      --overlap N      the first IFD's strips become N strips that each cover the whole file
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

SIGNATURE_TAG = 65445
MAGIC = b"VESKTIFFCONTENT1"
SIZES = {1: 1, 2: 1, 6: 1, 7: 1, 3: 2, 8: 2, 4: 4, 9: 4, 11: 4, 13: 4, 5: 8, 10: 8,
         12: 8, 16: 8, 17: 8, 18: 8}
# Width of one number inside a value: rationals are two 32-bit numbers.
WIDTHS = {5: 4, 10: 4}
IFD_POINTER_TAGS = (330, 34665, 34853, 40965)
IMAGE_DATA = {273: 279, 324: 325}


class Tiff:
    """The raw structure of a TIFF or BigTIFF file."""

    def __init__(self, data):
        self.data = data
        order = data[:2]
        if order == b"II":
            self.e = "<"
        elif order == b"MM":
            self.e = ">"
        else:
            raise ValueError("not a TIFF")
        version = self.u(2, 2)
        if version == 42:
            self.big = False
            self.first = self.u(4, 4)
        elif version == 43:
            self.big = True
            self.first = self.u(8, 8)
        else:
            raise ValueError("not a TIFF")
        self.count_size = 8 if self.big else 2
        self.entry_size = 20 if self.big else 12
        self.offset_size = 8 if self.big else 4

    def u(self, at, size):
        fmt = {1: "B", 2: "H", 4: "I", 8: "Q"}[size]
        return struct.unpack_from(self.e + fmt, self.data, at)[0]

    def entries(self, offset):
        """(tag, type, count, value offset, byte length, raw field) of the IFD at offset, and
        its next offset."""
        n = self.u(offset, self.count_size)
        result = []
        for i in range(n):
            at = offset + self.count_size + i * self.entry_size
            tag, typ = self.u(at, 2), self.u(at + 2, 2)
            count = self.u(at + 4, self.offset_size)
            field = at + 4 + self.offset_size
            length = count * SIZES[typ] if typ in SIZES else None
            if length is not None and length > self.offset_size:
                value_at = self.u(field, self.offset_size)
            else:
                value_at = field
            raw = self.data[field:field + self.offset_size]
            result.append((tag, typ, count, value_at, length, raw))
        next_at = offset + self.count_size + n * self.entry_size
        return result, self.u(next_at, self.offset_size)

    def numbers(self, entry):
        tag, typ, count, at, length, _ = entry
        size = SIZES[typ]
        return [self.u(at + i * size, size) for i in range(count)]

    def chain(self):
        offsets, at = [], self.first
        while at:
            offsets.append(at)
            at = self.entries(at)[1]
        return offsets


def content(tiff):
    """The content serialisation of the file."""
    out = bytearray(MAGIC)
    for index, offset in enumerate(tiff.chain()):
        out += ifd_block(tiff, offset, index == 0)
    return bytes(out)


def ifd_block(tiff, offset, first):
    entries, _ = tiff.entries(offset)
    if first:
        entries = [e for e in entries if e[0] != SIGNATURE_TAG]
    entries.sort(key=lambda e: e[0])
    by_tag = {e[0]: e for e in entries}
    out = bytearray(struct.pack(">Q", len(entries)))
    for entry in entries:
        tag, typ, count, at, length, _ = entry
        if tag in IMAGE_DATA:
            value = bytearray()
            lengths = tiff.numbers(by_tag[IMAGE_DATA[tag]])
            for start, n in zip(tiff.numbers(entry), lengths):
                value += struct.pack(">Q", n) + tiff.data[start:start + n]
        elif tag in IFD_POINTER_TAGS or typ in (13, 18):
            value = b"".join(ifd_block(tiff, o, False) for o in tiff.numbers(entry))
        else:
            width = WIDTHS.get(typ, SIZES[typ])
            raw = tiff.data[at:at + length]
            value = b"".join(raw[i:i + width][::-1] if tiff.e == "<" else raw[i:i + width]
                             for i in range(0, length, width))
        out += struct.pack(">HHQQ", tag, typ, count, len(value)) + value
    return bytes(out)


def signature_elements(value):
    """The DER elements of a signature tag value."""
    elements, at = [], 0
    while at < len(value):
        first = value[at + 1]
        if first < 0x80:
            header, length = 2, first
        else:
            octets = first & 0x7F
            header, length = 2 + octets, int.from_bytes(value[at + 2:at + 2 + octets], "big")
        elements.append(value[at:at + header + length])
        at += header + length
    return elements


def signature_value(tiff):
    entries, _ = tiff.entries(tiff.first)
    for tag, typ, count, at, length, _ in entries:
        if tag == SIGNATURE_TAG:
            return tiff.data[at:at + length]
    return None


def with_signature_value(tiff, value):
    """The file with the first IFD written anew at its end, holding `value` as signature tag
    (no tag when value is None). Nothing else moves."""
    data = bytearray(tiff.data)
    entries, next_ifd = tiff.entries(tiff.first)
    e = tiff.e
    fmt_count = {2: "H", 8: "Q"}[tiff.count_size]
    fmt_offset = {4: "I", 8: "Q"}[tiff.offset_size]
    fields = [(tag, typ, count, raw) for tag, typ, count, _, _, raw in entries if tag != SIGNATURE_TAG]
    if value is not None:
        if len(data) % 2:
            data += b"\0"
        if len(value) <= tiff.offset_size:
            raw = bytes(value).ljust(tiff.offset_size, b"\0")
        else:
            raw = struct.pack(e + fmt_offset, len(data))
            data += value
        fields.append((SIGNATURE_TAG, 7, len(value), raw))
    fields.sort(key=lambda f: f[0])
    if len(data) % 2:
        data += b"\0"
    ifd_at = len(data)
    data += struct.pack(e + fmt_count, len(fields))
    for tag, typ, count, raw in fields:
        data += struct.pack(e + "HH" + fmt_offset, tag, typ, count) + raw
    data += struct.pack(e + fmt_offset, next_ifd)
    if tiff.big:
        struct.pack_into(e + "Q", data, 8, ifd_at)
    else:
        struct.pack_into(e + "I", data, 4, ifd_at)
    return bytes(data)


def make_image(args):
    e = ">" if args.big_endian else "<"
    w, h, rps = args.width, args.height, args.rows_per_strip
    data = bytearray(b"MM\0\x2a" if args.big_endian else b"II\x2a\0")
    data += b"\0\0\0\0"
    previous_next_at = 4
    for page in range(args.pages):
        pixels = bytes((x * 7 + y * 13 + page * 31) & 0xFF for y in range(h) for x in range(w))
        strips = [pixels[r * w:min(h, r + rps) * w] for r in range(0, h, rps)]
        strip_offsets = []
        for strip in strips:
            strip_offsets.append(len(data))
            data += strip
        def put(blob):
            if len(data) % 2:
                data.append(0)
            extra_at = len(data)
            data.extend(blob)
            return extra_at

        software = b"tiff-sign.py test image\0"
        tags = [
            (256, 3, 1, struct.pack(e + "H", w) + b"\0\0"),
            (257, 3, 1, struct.pack(e + "H", h) + b"\0\0"),
            (258, 3, 1, struct.pack(e + "H", 8) + b"\0\0"),
            (259, 3, 1, struct.pack(e + "H", 1) + b"\0\0"),
            (262, 3, 1, struct.pack(e + "H", 1) + b"\0\0"),
            (277, 3, 1, struct.pack(e + "H", 1) + b"\0\0"),
            (278, 3, 1, struct.pack(e + "H", rps) + b"\0\0"),
            (282, 5, 1, struct.pack(e + "I", put(struct.pack(e + "II", 300, 1)))),
            (283, 5, 1, struct.pack(e + "I", put(struct.pack(e + "II", 300, 1)))),
            (296, 3, 1, struct.pack(e + "H", 2) + b"\0\0"),
            (305, 2, len(software), struct.pack(e + "I", put(software))),
        ]
        if len(strips) == 1:
            tags.append((273, 4, 1, struct.pack(e + "I", strip_offsets[0])))
            tags.append((279, 4, 1, struct.pack(e + "I", len(strips[0]))))
        else:
            tags.append((273, 4, len(strips), struct.pack(e + "I", put(
                b"".join(struct.pack(e + "I", o) for o in strip_offsets)))))
            tags.append((279, 4, len(strips), struct.pack(e + "I", put(
                b"".join(struct.pack(e + "I", len(s)) for s in strips)))))
        if args.exif and page == 0:
            when = b"2024:05:01 12:00:00\0"
            exif_value = put(when)
            exif = put(struct.pack(e + "H", 1) + struct.pack(e + "HHII", 36867, 2, len(when), exif_value)
                       + struct.pack(e + "I", 0))
            tags.append((34665, 4, 1, struct.pack(e + "I", exif)))
        tags.sort(key=lambda t: t[0])
        if len(data) % 2:
            data.append(0)
        ifd_at = len(data)
        struct.pack_into(e + "I", data, previous_next_at, ifd_at)
        data += struct.pack(e + "H", len(tags))
        for tag, typ, count, raw in tags:
            data += struct.pack(e + "HHI", tag, typ, count) + raw
        previous_next_at = len(data)
        data += b"\0\0\0\0"
    with open(args.out, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return Tiff(f.read())


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def sign(args):
    tiff = read(args.input)
    with tempfile.TemporaryDirectory() as tmp:
        canon = os.path.join(tmp, "content")
        sig = os.path.join(tmp, "sig.der")
        write(canon, content(tiff))
        cmd = ["openssl", "cms", "-sign", "-binary", "-in", canon, "-signer", args.signer, "-inkey",
               args.key, "-md", args.md, "-outform", "DER", "-out", sig]
        if args.certfile:
            cmd += ["-certfile", args.certfile]
        subprocess.run(cmd, check=True)
        with open(sig, "rb") as f:
            new = f.read()
    value = (signature_value(tiff) or b"") + new
    write(args.out, with_signature_value(tiff, value))


def set_tag(args):
    tiff = read(args.input)
    if args.remove:
        value = None
    elif args.drop_last:
        value = b"".join(signature_elements(signature_value(tiff))[:-1])
    elif args.file:
        with open(args.file, "rb") as f:
            value = f.read()
    else:
        value = bytes.fromhex(args.hex)
    write(args.out, with_signature_value(tiff, value))


def pixel(args):
    tiff = read(args.input)
    entries, _ = tiff.entries(tiff.first)
    data = bytearray(tiff.data)
    for entry in entries:
        if entry[0] in IMAGE_DATA:
            at = tiff.numbers(entry)[0]
            data[at] ^= 0xFF
    write(args.out, bytes(data))


def retag(args):
    tiff = read(args.input)
    entries, _ = tiff.entries(tiff.first)
    data = bytearray(tiff.data)
    at = next(e[3] for e in entries if e[0] == args.tag)
    # The last byte of the first number in the file's byte order: a small change of its value.
    typ = next(e[1] for e in entries if e[0] == args.tag)
    first_width = WIDTHS.get(typ, SIZES[typ])
    data[at + (first_width - 1 if tiff.e == ">" else 0)] ^= 0x01
    write(args.out, bytes(data))


def damage(args):
    tiff = read(args.input)
    data = bytearray(tiff.data)
    e = tiff.e
    fmt_offset = {4: "I", 8: "Q"}[tiff.offset_size]
    entries, _ = tiff.entries(tiff.first)
    entry_at = tiff.first + tiff.count_size
    if args.loop:
        last = tiff.chain()[-1]
        n = tiff.u(last, tiff.count_size)
        struct.pack_into(e + fmt_offset, data, last + tiff.count_size + n * tiff.entry_size, tiff.first)
    elif args.strip_outside:
        entry = next(x for x in entries if x[0] == 273)
        struct.pack_into(e + "I", data, entry[3], len(data) + 16)
    elif args.duplicate_tag:
        struct.pack_into(e + "H", data, entry_at + tiff.entry_size, entries[0][0])
    else:
        # Offsets all 0 and byte counts all the file's length, in two new arrays at the end.
        if len(data) % 2:
            data.append(0)
        offsets_at = len(data)
        data += struct.pack(e + "I", 0) * args.overlap
        counts_at = len(data)
        data += struct.pack(e + "I", len(tiff.data)) * args.overlap
        for i, entry in enumerate(entries):
            if entry[0] in (273, 279):
                at = entry_at + i * tiff.entry_size
                struct.pack_into(e + "HI", data, at + 2, 4, args.overlap)
                struct.pack_into(e + "I", data, at + 8, offsets_at if entry[0] == 273 else counts_at)
    write(args.out, bytes(data))


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("image")
    p.add_argument("out")
    p.add_argument("--width", type=int, default=16)
    p.add_argument("--height", type=int, default=12)
    p.add_argument("--rows-per-strip", type=int, default=4)
    p.add_argument("--pages", type=int, default=1)
    p.add_argument("--exif", action="store_true")
    p.add_argument("--big-endian", action="store_true")
    p = sub.add_parser("content")
    p.add_argument("input")
    p.add_argument("out")
    p = sub.add_parser("sign")
    p.add_argument("input")
    p.add_argument("out")
    p.add_argument("--signer", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--certfile")
    p.add_argument("--md", default="sha256")
    p = sub.add_parser("set-tag")
    p.add_argument("input")
    p.add_argument("out")
    g = p.add_mutually_exclusive_group(required=True)
    g.add_argument("--hex")
    g.add_argument("--file")
    g.add_argument("--drop-last", action="store_true")
    g.add_argument("--remove", action="store_true")
    p = sub.add_parser("pixel")
    p.add_argument("input")
    p.add_argument("out")
    p = sub.add_parser("retag")
    p.add_argument("input")
    p.add_argument("out")
    p.add_argument("tag", type=int)
    p = sub.add_parser("signatures")
    p.add_argument("input")
    p.add_argument("dir")
    p = sub.add_parser("damage")
    p.add_argument("input")
    p.add_argument("out")
    g = p.add_mutually_exclusive_group(required=True)
    g.add_argument("--loop", action="store_true")
    g.add_argument("--strip-outside", action="store_true")
    g.add_argument("--duplicate-tag", action="store_true")
    g.add_argument("--overlap", type=int)
    args = parser.parse_args()

    if args.command == "image":
        make_image(args)
    elif args.command == "content":
        write(args.out, content(read(args.input)))
    elif args.command == "sign":
        sign(args)
    elif args.command == "set-tag":
        set_tag(args)
    elif args.command == "pixel":
        pixel(args)
    elif args.command == "retag":
        retag(args)
    elif args.command == "damage":
        damage(args)
    elif args.command == "signatures":
        value = signature_value(read(args.input)) or b""
        for i, element in enumerate(signature_elements(value)):
            write(os.path.join(args.dir, "sig-%d.der" % i), element)
    return 0


if __name__ == "__main__":
    sys.exit(main())
