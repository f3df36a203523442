#!/usr/bin/python3
"""Damages a TrueType font file in place: its character map sends U+0141 (and the characters of
the same segment) to a glyph beyond the font's last one. The file still loads and shapes;
hb-subset cannot cut a subset holding that glyph.

usage: font-past-its-glyphs.py FONT.ttf
"""
import struct
import sys

path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
tables = {}
for i in range(struct.unpack('>H', data[4:6])[0]):
    tag, _, offset, length = struct.unpack('>4sIII', data[12 + 16 * i:28 + 16 * i])
    tables[tag.decode('latin-1')] = offset
glyphs = struct.unpack('>H', data[tables['maxp'] + 4:tables['maxp'] + 6])[0]
cmap = tables['cmap']
changed = 0
for k in range(struct.unpack('>H', data[cmap + 2:cmap + 4])[0]):
    offset = struct.unpack('>I', data[cmap + 8 + 8 * k:cmap + 12 + 8 * k])[0]
    sub = cmap + offset
    if struct.unpack('>H', data[sub:sub + 2])[0] != 4:
        continue
    segments = struct.unpack('>H', data[sub + 6:sub + 8])[0] // 2
    ends = sub + 14
    starts = ends + 2 * segments + 2
    deltas = starts + 2 * segments
    ranges = deltas + 2 * segments
    for s in range(segments):
        end = struct.unpack('>H', data[ends + 2 * s:ends + 2 * s + 2])[0]
        start = struct.unpack('>H', data[starts + 2 * s:starts + 2 * s + 2])[0]
        if not start <= 0x141 <= end:
            continue
        range_offset = struct.unpack('>H', data[ranges + 2 * s:ranges + 2 * s + 2])[0]
        if range_offset == 0:
            data[deltas + 2 * s:deltas + 2 * s + 2] = struct.pack('>H', (glyphs + 100 - 0x141) & 0xFFFF)
        else:
            at = ranges + 2 * s + range_offset + 2 * (0x141 - start)
            data[at:at + 2] = struct.pack('>H', glyphs + 100)
        changed += 1
if not changed:
    sys.exit('no character map segment holds U+0141')
open(path, 'wb').write(data)
