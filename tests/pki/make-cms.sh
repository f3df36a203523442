#!/usr/bin/env bash
# Builds signed-data test inputs with the openssl tool (cms, ts, dgst) over the test PKI of
# make-pki.sh, and edits a few with cms-edit.py where openssl has no option for the case.
#
# usage: make-cms.sh OUTDIR
# env:   CMS_PKI_DIR  the folder make-pki.sh wrote
#
# Files (DER):
#   data.txt              the signed content (CRLF lines, an umlaut)
#   tsa.pem/.der          the PKI's time-stamping authority (make-pki.sh), copied
#   detached.p7s          signer, SHA-256, signed attributes, inter in the certificate set (version 1)
#   cades.p7s             the same with signingCertificateV2 (-cades)
#   attached.p7m          the content inside (-nodetach)
#   noattr.p7s            no signed attributes
#   noattr-ec.p7s         signer-ec, no signed attributes
#   ec.p7s                signer-ec, SHA-384
#   keyid.p7s             signer named by subject key identifier (version 3)
#   keyid-missing.p7s     the same, its certificate left out (only inter in the set)
#   nocerts.p7s           no certificates at all
#   two.p7s               signer and signer-ec
#   md-NAME.p7s           digest NAME: sha1 md5 ripemd160 sha224 sha256 sha384 sha512
#   crls.p7s              detached.p7s plus root in the set and inter's and root's CRLs
#   attr.p7s              detached.p7s plus the attribute certificate in the set ([2])
#   signed-attr.p7s       detached.p7s with the attribute certificate in a signed attribute
#   vN.p7s                detached.p7s with the version changed to N (2, 4, 5)
#   pss.p7s               signer, RSASSA-PSS over SHA-256
#   pss-ber.p7s           pss.p7s with the outer SEQUENCE in BER, indefinite length
#   md-sha3-256.p7s       signer, SHA3-256 (a digest outside the library's table)
#   ber.p7m               enveloping, BER with indefinite lengths (-stream)
#   padded.p7s            detached.p7s followed by 2,000 zero bytes (a PDF's /Contents)
#   resp.tsr, token.tst   an RFC 3161 response over data.txt and its token (TSA cert inside)
#   big.bin, big.p7s      3 MB of content and its detached signature
#   ranges.bin            the bytes 0..999 of big.bin, 64 bytes "GAP", the rest of big.bin
#   data.sig-sha256, data.sig-sha1   PKCS#1 v1.5 signatures of data.txt by signer.key
#   data.sha256, data.sha1           the digests of data.txt
#   NAME.time             seconds since 1970 of the signing time (detached, ec) or the token's
#                         time (token), as openssl prints them
set -euo pipefail

OUT=${1:?usage: make-cms.sh OUTDIR}
P=${CMS_PKI_DIR:?CMS_PKI_DIR names the test PKI}
HERE=$(cd "$(dirname "$0")" && pwd)
EDIT="/usr/bin/python3 $HERE/cms-edit.py"
mkdir -p "$OUT"
cd "$OUT"

printf 'Hello, CMS.\r\nZweite Zeile mit Umlaut: \xc3\xa4\r\n' > data.txt

# ---- timestamps by the PKI's time-stamping authority (make-pki.sh: tsa.pem, tsa.key), with a
# serial file of our own so the PKI's folder is only read
echo 01 > tsaserial
cat "$P/inter.pem" "$P/root.pem" > chain.pem
cp "$P/tsa.pem" "$P/tsa.der" .
cat > tsa.cnf <<CNF
[ tsa ]
serial                 = ./tsaserial
crypto_device          = builtin
signer_cert            = $P/tsa.pem
certs                  = ./chain.pem
signer_key             = $P/tsa.key
signer_digest          = sha256
default_policy         = 1.3.6.1.4.1.99999.2.1
digests                = sha1, sha256, sha384, sha512
accuracy               = secs:1, millisecs:500
clock_precision_digits = 0
ordering               = yes
tsa_name               = yes
ess_cert_id_chain      = no
ess_cert_id_alg        = sha256
CNF

# ---- signatures
S=(-signer "$P/signer.pem" -inkey "$P/signer.key")
EC=(-signer "$P/signer-ec.pem" -inkey "$P/signer-ec.key")
sign() {  # sign OUT [options...]
  local out=$1
  shift
  openssl cms -sign -binary -in data.txt -outform DER -out "$out" "$@"
}
sign detached.p7s "${S[@]}" -md sha256 -certfile "$P/inter.pem"
sign cades.p7s "${S[@]}" -md sha256 -cades -certfile "$P/inter.pem"
sign attached.p7m "${S[@]}" -md sha256 -nodetach -certfile "$P/inter.pem"
sign noattr.p7s "${S[@]}" -md sha256 -noattr
sign noattr-ec.p7s "${EC[@]}" -md sha256 -noattr
sign ec.p7s "${EC[@]}" -md sha384 -certfile "$P/inter.pem"
sign keyid.p7s "${S[@]}" -md sha256 -keyid -certfile "$P/inter.pem"
sign keyid-missing.p7s "${S[@]}" -md sha256 -keyid -nocerts -certfile "$P/inter.pem"
sign nocerts.p7s "${S[@]}" -md sha256 -nocerts
sign two.p7s "${S[@]}" "${EC[@]}" -md sha256 -certfile "$P/inter.pem"
for md in sha1 md5 ripemd160 sha224 sha256 sha384 sha512; do
  sign "md-$md.p7s" "${S[@]}" -md "$md"
done
sign pss.p7s "${S[@]}" -md sha256 -keyopt rsa_padding_mode:pss -certfile "$P/inter.pem"
sign md-sha3-256.p7s "${S[@]}" -md sha3-256 -certfile "$P/inter.pem"
# openssl cannot stream a PSS signature: the outer SEQUENCE is rewritten with an indefinite length.
/usr/bin/python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
n = d[1] & 0x7F if d[1] & 0x80 else 0
open(sys.argv[2], "wb").write(b"\x30\x80" + d[2 + n:] + b"\x00\x00")' pss.p7s pss-ber.p7s
openssl cms -sign -binary -stream -nodetach -in data.txt -outform DER -out ber.p7m "${S[@]}" -md sha256 \
  -certfile "$P/inter.pem"
cp detached.p7s padded.p7s
head -c 2000 /dev/zero >> padded.p7s

$EDIT detached.p7s crls.p7s --add-cert "$P/root.der" --add-crl "$P/www/inter.crl" --add-crl "$P/www/root.crl"
$EDIT detached.p7s attr.p7s --add-attr-cert "$P/attr.der"
$EDIT detached.p7s signed-attr.p7s --signer-attr-cert "$P/attr.der" --key "$P/signer.key"
for v in 2 4 5; do $EDIT detached.p7s "v$v.p7s" --version "$v"; done

# The edited signatures still verify, and carry what was added.
for f in crls attr signed-attr; do
  openssl cms -verify -binary -inform DER -in "$f.p7s" -content data.txt -CAfile "$P/root.pem" \
    -out /dev/null 2>/dev/null || { echo "$f.p7s does not verify" >&2; exit 1; }
done
openssl cms -cmsout -print -inform DER -in crls.p7s > print.txt
grep -q 'crls:' print.txt || { echo "crls.p7s: no CRLs" >&2; exit 1; }
openssl cms -cmsout -print -inform DER -in attr.p7s > print.txt
grep -q 'd.v2AttrCert' print.txt || { echo "attr.p7s: no attribute certificate" >&2; exit 1; }
openssl cms -verify -binary -inform DER -in ber.p7m -CAfile "$P/root.pem" -out /dev/null 2>/dev/null
[ "$(head -c 2 ber.p7m | od -An -tx1 | tr -d ' ')" = 3080 ] || { echo "ber.p7m is not indefinite" >&2; exit 1; }

# ---- large content, whole and as ranges of a file
head -c 3000000 /dev/zero | openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f \
  -iv 00000000000000000000000000000000 > big.bin
openssl cms -sign -binary -in big.bin -outform DER -out big.p7s "${S[@]}" -md sha256
{ head -c 1000 big.bin; printf 'GAP%.0s' $(seq 1 21); printf 'G'; tail -c +1001 big.bin; } > ranges.bin

# ---- timestamps
openssl ts -query -data data.txt -sha256 -cert -out req.tsq
openssl ts -reply -config tsa.cnf -section tsa -queryfile req.tsq -out resp.tsr 2>/dev/null
openssl ts -reply -in resp.tsr -token_out -out token.tst
openssl ts -verify -data data.txt -in resp.tsr -CAfile "$P/root.pem" -untrusted "$P/inter.pem" >/dev/null

# ---- PKCS#1 values
for md in sha256 sha1; do
  openssl dgst -"$md" -sign "$P/signer.key" -out "data.sig-$md" data.txt
  openssl dgst -"$md" -binary -out "data.$md" data.txt
done

# ---- times as openssl prints them
cmstime() {
  openssl cms -cmsout -print -inform DER -in "$1" > print.txt
  grep -A2 'object: signingTime' print.txt | sed -n 's/.*UTCTIME:\(.*\)/\1/p'
}
date -u -d "$(cmstime detached.p7s)" +%s > detached.time
date -u -d "$(cmstime ec.p7s)" +%s > ec.time
date -u -d "$(openssl ts -reply -in resp.tsr -text | sed -n 's/^Time stamp: //p')" +%s > token.time

rm -f ./*.csr req.tsq print.txt
echo "== signed-data inputs ready in $OUT"
