#!/usr/bin/python3
"""Writes a TIFF file of many images (directories), uncompressed, in the byte order asked for: what a scanner's multi-page file of small or large pages looks like to a reader.

usage: many-directory-tiff.py OUT COUNT WIDTH HEIGHT [gray|rgb] [--widths-count] [--big-endian]
                              [--unreadable=K | --loop-to=K | --link-past-end]

Directory i (from 0) is a WIDTH x HEIGHT image, 8 bits a sample, gray or RGB, at 72 dpi; with
--widths-count it is (WIDTH + i) pixels wide, so that the pages of a conversion tell their order by
their sizes. The pixels are a ramp along each row that starts at a value of the row's and i's own,
in strips of about 8 KiB, as libtiff's tools write them. Directories follow one another through
their next-directory offsets, each before its own values and pixels.

Damaged chains: --unreadable=K gives directory K no entries (libtiff refuses such a directory);
--loop-to=K makes the last directory link back to directory K; --link-past-end makes it link to
an offset past the end of the file.
"""
import struct
import sys

SHORT, LONG, RATIONAL = 3, 4, 5


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = {a.split("=")[0]: a.partition("=")[2] for a in sys.argv[1:] if a.startswith("--")}
    known = {"--widths-count", "--big-endian", "--unreadable", "--loop-to", "--link-past-end"}
    if len(args) < 4 or set(flags) - known:
        sys.exit(__doc__)
    out, count, width, height = args[0], int(args[1]), int(args[2]), int(args[3])
    rgb = len(args) > 4 and args[4] == "rgb"
    order = ">" if "--big-endian" in flags else "<"
    samples = 3 if rgb else 1

    def pack(fmt, *values):
        return struct.pack(order + fmt, *values)

    entry_count = 13
    ifd_size = 2 + 12 * entry_count + 4
    unreadable = int(flags["--unreadable"]) if "--unreadable" in flags else -1
    loop_to = int(flags["--loop-to"]) if "--loop-to" in flags else -1
    starts = []
    with open(out, "wb") as f:
        f.write((b"MM" if order == ">" else b"II") + pack("HI", 42, 8))
        at = 8
        for i in range(count):
            w = width + i if "--widths-count" in flags else width
            # Sample x of row y is (i + x + 3 * y) modulo 256.
            ramp = bytes(range(256)) * ((w * samples) // 256 + 2)
            pixels = b"".join(ramp[(i + 3 * y) % 256:(i + 3 * y) % 256 + w * samples] for y in range(height))
            rows = max(1, min(height, 8192 // (w * samples)))
            strip = rows * w * samples
            strips = (height + rows - 1) // rows
            # The directory, then its out-of-line values (bits per sample, resolutions, strip
            # offsets and sizes) and pixels.
            extra = at + ifd_size
            blob = b""
            if rgb:
                blob += pack("HHH", 8, 8, 8) + b"\0\0"
            res_at = extra + len(blob)
            blob += pack("II", 72, 1) * 2
            tables_at = extra + len(blob)
            tables = 8 * strips if strips > 1 else 0
            data_at = tables_at + tables
            offsets = [data_at + k * strip for k in range(strips)]
            sizes = [min(strip, len(pixels) - k * strip) for k in range(strips)]
            if strips > 1:
                blob += pack("%dI" % strips, *offsets) + pack("%dI" % strips, *sizes)
            blob += pixels
            if len(blob) % 2:
                blob += b"\0"
            entries = [
                (256, LONG, 1, w),
                (257, LONG, 1, height),
                (258, SHORT, samples, extra if rgb else 8),
                (259, SHORT, 1, 1),
                (262, SHORT, 1, 2 if rgb else 1),
                (273, LONG, strips, tables_at if strips > 1 else data_at),
                (277, SHORT, 1, samples),
                (278, LONG, 1, rows),
                (279, LONG, strips, tables_at + 4 * strips if strips > 1 else len(pixels)),
                (282, RATIONAL, 1, res_at),
                (283, RATIONAL, 1, res_at + 8),
                (284, SHORT, 1, 1),
                (296, SHORT, 1, 2),
            ]
            assert len(entries) == entry_count
            # An unreadable directory: a count of 0, its entries left in place unread.
            ifd = pack("H", 0 if i == unreadable else entry_count)
            for tag, kind, n, value in entries:
                inline = kind == SHORT and n == 1
                ifd += pack("HHI", tag, kind, n) + (pack("HH", value, 0) if inline else pack("I", value))
            starts.append(at)
            at = extra + len(blob)
            link = at if i + 1 < count else 0
            if i + 1 == count and loop_to >= 0:
                link = starts[loop_to]
            elif i + 1 == count and "--link-past-end" in flags:
                link = at + 1000
            ifd += pack("I", link)
            f.write(ifd + blob)


if __name__ == "__main__":
    main()
