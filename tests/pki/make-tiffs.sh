#!/usr/bin/env bash
# Builds signed TIFF test files: images written by tiff-sign.py (an independent implementation of
# platform/doc/tiff-signatures.md) and by libtiff's tiffcp, signed with openssl cms over the test
# PKI of make-pki.sh.
#
# usage: make-tiffs.sh OUTDIR
# env:   TIFF_PKI_DIR  the folder make-pki.sh wrote
#
# Files:
#   plain.tif          16x12 grey, three strips, little-endian, no signature
#   signed1.tif        plain.tif signed by signer (SHA-256, inter in the certificate set)
#   signed2.tif        signed1.tif signed again by signer-ec (SHA-384)
#   pixel.tif          signed2.tif with one pixel changed
#   retag.tif          signed2.tif with XResolution changed
#   removed.tif        signed2.tif with its second signature taken out of the tag
#   pages.tif          three pages, big-endian, an Exif IFD, signed by signer
#   exif.tif           pages.tif with the Exif date changed
#   tiled.tif          a 40x40 image tiled 16x16 by tiffcp, signed by signer
#   bigtiff.tif        plain.tif as BigTIFF by tiffcp, signed by signer
#   lzw.tif            plain.tif LZW-compressed by tiffcp, big-endian, signed by signer
#   bigtiff-be-plain.tif  plain.tif as big-endian BigTIFF by tiffcp, unsigned
#   short-tag.tif      plain.tif with a signature tag holding a SEQUENCE and a stray byte
#   empty-seq.tif      plain.tif with a signature tag holding one empty SEQUENCE
#   empty-tag.tif      plain.tif with a signature tag of no bytes
#   middle-bad.tif     signed2.tif's two signatures with an empty SEQUENCE between them
#   not-a-tiff.tif     a text file
#   loop.tif           pages.tif whose last IFD names the first as its next
#   strip-outside.tif  signed1.tif with a strip offset past the end of the file
#   duplicate-tag.tif  signed1.tif with two entries of one tag in the first IFD
#   too-large.tif      1x17000, one row per strip, signed, then its 17,000 strips each made to
#                      cover the whole file: a content serialisation of more than 2 GiB
#   NAME.content       the content serialisation of each .tif file above, by tiff-sign.py
#   NAME.sig-N.der     signature N of each signed file
set -euo pipefail

OUT=${1:?usage: make-tiffs.sh OUTDIR}
P=${TIFF_PKI_DIR:?TIFF_PKI_DIR names the test PKI}
T="/usr/bin/python3 $(cd "$(dirname "$0")" && pwd)/tiff-sign.py"
mkdir -p "$OUT"
cd "$OUT"

sign() {  # sign IN OUT NAME [MD]
  $T sign "$1" "$2" --signer "$P/$3.pem" --key "$P/$3.key" --certfile "$P/inter.pem" --md "${4:-sha256}"
}

$T image plain.tif
sign plain.tif signed1.tif signer
sign signed1.tif signed2.tif signer-ec sha384
$T pixel signed2.tif pixel.tif
$T retag signed2.tif retag.tif 282
$T set-tag signed2.tif removed.tif --drop-last

$T image pages-plain.tif --pages 3 --exif --big-endian --width 9 --height 7 --rows-per-strip 3
sign pages-plain.tif pages.tif signer
# The Exif date lies in a value of the Exif IFD, which the first IFD points at.
exif_at=$(grep -abo '2024:05:01' pages.tif | head -n1 | cut -d: -f1)
cp pages.tif exif.tif
printf '3' | dd of=exif.tif bs=1 seek=$((exif_at + 3)) conv=notrunc status=none

$T image tile-source.tif --width 40 --height 40 --rows-per-strip 40
tiffcp -t -w 16 -l 16 tile-source.tif tiled-plain.tif
sign tiled-plain.tif tiled.tif signer
tiffcp -8 plain.tif bigtiff-plain.tif
sign bigtiff-plain.tif bigtiff.tif signer
tiffcp -B -c lzw plain.tif lzw-plain.tif
sign lzw-plain.tif lzw.tif signer
tiffcp -8 -B plain.tif bigtiff-be-plain.tif

$T set-tag plain.tif short-tag.tif --hex 3003020101ff
$T set-tag plain.tif empty-seq.tif --hex 3000
$T set-tag plain.tif empty-tag.tif --hex ""
$T signatures signed2.tif .
{ cat sig-0.der; printf '\x30\x00'; cat sig-1.der; } > middle.bin
$T set-tag signed2.tif middle-bad.tif --file middle.bin
rm sig-0.der sig-1.der middle.bin
printf 'This is not a TIFF file.\n' > not-a-tiff.tif
$T damage pages.tif loop.tif --loop
$T damage signed1.tif strip-outside.tif --strip-outside
$T damage signed1.tif duplicate-tag.tif --duplicate-tag
$T image tall-plain.tif --width 1 --height 17000 --rows-per-strip 1
sign tall-plain.tif tall.tif signer
$T damage tall.tif too-large.tif --overlap 17000
rm tall-plain.tif tall.tif

for f in *.tif; do
  name=${f%.tif}
  case "$name" in not-a-tiff|loop|strip-outside|duplicate-tag|too-large) continue ;; esac
  $T content "$f" "$name.content" 2>/dev/null || true
done
for f in signed1 signed2 removed pages tiled bigtiff lzw; do
  tmp=$(mktemp -d)
  $T signatures "$f.tif" "$tmp"
  for s in "$tmp"/sig-*.der; do mv "$s" "$f.$(basename "$s")"; done
  rmdir "$tmp"
done
