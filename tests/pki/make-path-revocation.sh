#!/usr/bin/env bash
# A PKI whose issuing CAs their root revokes, or not, and documents signed under each of them,
# for the tests of revocation along the whole path. Made at test time by the openssl tool (CA
# databases written as `openssl ca` keeps them, CRLs by `openssl ca -gencrl`, OCSP answered by
# `openssl ocsp` behind the loopback peer) and by the makers of the other fixtures (podofosign,
# tiff-sign.py, demail_message.py). Dates are relative to the time of the run, which is also the
# signing time of every document ("now" holds it, seconds since 1970).
#
# usage: make-path-revocation.sh OUTDIR WWWDIR
# env:   PKI_PEER_URL  the loopback peer's address (http://127.0.0.1:PORT)
#        WWW_PATH      the path under which the peer serves WWWDIR ("/path")
#        OCSP_PATH     the peer's path of a CA responder for OUTDIR ("/ocsp-ca/path": the CA X
#                      answers at OCSP_PATH/X)
#        CLOSED_URL    an address where nothing answers (default http://127.0.0.1:1)
#
# Path Root CA (root) issues, each from the same key (ca.key):
#   ca-good      not revoked                                     CRL and OCSP at the peer
#   ca-before    revoked 30 days before now                      CRL and OCSP at the peer
#   ca-after     revoked 60 days after now                       CRL and OCSP at the peer
#   ca-early     revoked 500 days before now, before it issued its signer
#   ca-inval     revoked 90 days after now, invalidityDate 90 days before now (keyCompromise)
#   ca-none      neither a distribution point nor an access description
#   ca-closed    one distribution point, at CLOSED_URL
# Each CA X issues s-X (valid from 400 days before now for 10 years, distribution point and
# responder at the peer); ca-good also issues:
#   s-keyinval   revoked 90 days after now, invalidityDate 90 days before now (keyCompromise)
#   s-keylater   revoked 60 days after now, invalidityDate 90 days after now
#   s-revoked    revoked 30 days before now (keyCompromise)
# WWWDIR: root.crl (lists ca-before, ca-after, ca-early, ca-inval) and X.crl of every CA (ca-good's
# lists its three revoked signers), as DER.
# OUTDIR/docs: for each signer s-X, doc.txt signed detached (X.p7s) and enveloping (X.p7m) by
# openssl cms; for the signers of good, before, after, closed, none and keyinval also a PDF
# (X.pdf, podofosign) and a TIFF (X.tif, tiff-sign.py); De-Mail messages signed by s-revoked dated
# 60 days before now (revoked-later.eml) and now (revoked-earlier.eml), and by s-before dated now
# (ca-before.eml).
set -euo pipefail

OUT=${1:?usage: make-path-revocation.sh OUTDIR WWWDIR}
WWW=${2:?usage: make-path-revocation.sh OUTDIR WWWDIR}
PEER=${PKI_PEER_URL:?PKI_PEER_URL names the peer}
WWW_URL=$PEER${WWW_PATH:?WWW_PATH names where the peer serves WWWDIR}
OCSP_URL=$PEER${OCSP_PATH:?OCSP_PATH names the peer path of the CA responders}
CLOSED=${CLOSED_URL:-http://127.0.0.1:1}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$OUT/docs" "$WWW"
WWW=$(realpath "$WWW")
cd "$OUT"

NOW=$(date -u +%s)
echo "$NOW" > now
day=86400
utc() { date -u -d "@$1" +%y%m%d%H%M%SZ; }      # as openssl ca writes revocation times
gen() { date -u -d "@$1" +%Y%m%d%H%M%SZ; }      # GeneralizedTime

CAS="good before after early inval none closed"

{
  cat <<EOF
[ req ]
distinguished_name = dn
prompt             = no
[ dn ]
CN = placeholder
[ pol_any ]
countryName      = optional
organizationName = optional
commonName       = optional
[ v3_root ]
basicConstraints     = critical, CA:TRUE
keyUsage             = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ v3_ca ]
basicConstraints       = critical, CA:TRUE, pathlen:0
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
crlDistributionPoints  = URI:$WWW_URL/root.crl
authorityInfoAccess    = OCSP;URI:$OCSP_URL/root
[ v3_ca_none ]
basicConstraints       = critical, CA:TRUE, pathlen:0
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
[ v3_ca_closed ]
basicConstraints       = critical, CA:TRUE, pathlen:0
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
crlDistributionPoints  = URI:$CLOSED/root.crl
EOF
  for ca in root $CAS; do
    name=$ca
    [ "$ca" = root ] || name=ca-$ca
    cat <<EOF
[ ca_$ca ]
dir              = $name
database         = \$dir/index.txt
new_certs_dir    = \$dir
serial           = \$dir/serial
certificate      = $name.pem
private_key      = $([ "$ca" = root ] && echo root.key || echo ca.key)
default_md       = sha256
policy           = pol_any
unique_subject   = no
copy_extensions  = none
EOF
    [ "$ca" = root ] && continue
    cat <<EOF
[ v3_signer_$ca ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
extendedKeyUsage       = emailProtection
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
crlDistributionPoints  = URI:$WWW_URL/$name.crl
authorityInfoAccess    = OCSP;URI:$OCSP_URL/$name
EOF
  done
} > ca.cnf

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out root.key 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out signer.key 2>/dev/null

# issue NAME KEY SECTION CA START END SERIAL CN   (CA "self": the self-signed root)
issue() {
  local name=$1 key=$2 section=$3 ca=$4 start=$5 end=$6 serial=$7 cn=$8
  openssl req -new -config ca.cnf -key "$key" -subj "/C=DE/O=Path PKI/CN=$cn" -out "$name.csr"
  if [ "$ca" = self ]; then
    echo "$serial" > root/serial
    openssl ca -batch -config ca.cnf -name ca_root -selfsign -keyfile "$key" -extensions "$section" \
      -startdate "$start" -enddate "$end" -in "$name.csr" -out "$name.pem" -notext 2>/dev/null
  else
    local dir=ca-$ca
    [ "$ca" = root ] && dir=root
    echo "$serial" > "$dir/serial"
    openssl ca -batch -config ca.cnf -name "ca_$ca" -extensions "$section" \
      -startdate "$start" -enddate "$end" -in "$name.csr" -out "$name.pem" -notext 2>/dev/null
  fi
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
  rm -f "$name.csr"
}

# revoke DIR SERIAL REVOCATION  marks the entry of SERIAL in DIR/index.txt as revoked, the third
# field written as `openssl ca -revoke` writes it ("time", "time,reason", "time,keyTime,time").
revoke() {
  awk -v s="$2" -v r="$3" 'BEGIN{FS=OFS="\t"} $4==s{$1="R"; $3=r} {print}' "$1/index.txt" > "$1/index.new"
  mv "$1/index.new" "$1/index.txt"
}

START=$(gen $((NOW - 400 * day)))
END=$(gen $((NOW + 3650 * day)))
mkdir -p root
: > root/index.txt
issue root root.key v3_root self "$(gen $((NOW - 800 * day)))" "$(gen $((NOW + 7300 * day)))" 1000 "Path Root CA"
serial=2000
for ca in $CAS; do
  mkdir -p "ca-$ca"
  : > "ca-$ca/index.txt"
  section=v3_ca
  [ "$ca" = none ] && section=v3_ca_none
  [ "$ca" = closed ] && section=v3_ca_closed
  serial=$((serial + 1))
  issue "ca-$ca" ca.key "$section" root "$(gen $((NOW - 700 * day)))" "$(gen $((NOW + 5000 * day)))" "$serial" \
    "Path CA $ca"
done
revoke root 2002 "$(utc $((NOW - 30 * day)))"
revoke root 2003 "$(utc $((NOW + 60 * day)))"
revoke root 2004 "$(utc $((NOW - 500 * day)))"
revoke root 2005 "$(utc $((NOW + 90 * day))),keyTime,$(gen $((NOW - 90 * day)))"

for ca in $CAS; do
  issue "s-$ca" signer.key "v3_signer_$ca" "$ca" "$START" "$END" 3000 "Signer under $ca"
done
issue s-keyinval signer.key v3_signer_good good "$START" "$END" 3101 "Signer keyinval"
issue s-keylater signer.key v3_signer_good good "$START" "$END" 3102 "Signer keylater"
issue s-revoked signer.key v3_signer_good good "$START" "$END" 3103 "Signer revoked"
revoke ca-good 3101 "$(utc $((NOW + 90 * day))),keyTime,$(gen $((NOW - 90 * day)))"
revoke ca-good 3102 "$(utc $((NOW + 60 * day))),keyTime,$(gen $((NOW + 90 * day)))"
revoke ca-good 3103 "$(utc $((NOW - 30 * day))),keyCompromise"

for ca in root $CAS; do
  name=$ca
  [ "$ca" = root ] || name=ca-$ca
  openssl ca -batch -config ca.cnf -name "ca_$ca" -gencrl -crldays 3650 -out crl.pem 2>/dev/null
  openssl crl -in crl.pem -outform DER -out "$WWW/$name.crl"
done
rm -f crl.pem
# The CRLs say what the databases say.
openssl crl -inform DER -in "$WWW/root.crl" -noout -text | grep -c 'Serial Number' | grep -qx 4
openssl crl -inform DER -in "$WWW/ca-good.crl" -noout -text | grep -q 'Invalidity Date'

# ---- documents, all signed now
cd docs
printf 'Rechnung 2026-0815\n' > doc.txt
cat > rough.pdf <<'PDF'
%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >> endobj
4 0 obj << /Length 0 >> stream

endstream endobj
trailer << /Size 5 /Root 1 0 R >>
%%EOF
PDF
qpdf --object-streams=disable rough.pdf base.pdf 2>/dev/null || [ $? -eq 3 ]
/usr/bin/python3 "$HERE/tiff-sign.py" image plain.tif
for s in $CAS keyinval keylater revoked; do
  openssl cms -sign -binary -md sha256 -in doc.txt -signer "../s-$s.pem" -inkey ../signer.key \
    -outform DER -out "$s.p7s"
  openssl cms -sign -binary -nodetach -md sha256 -in doc.txt -signer "../s-$s.pem" -inkey ../signer.key \
    -outform DER -out "$s.p7m"
done
for s in good before after closed none keyinval; do
  podofosign -in base.pdf -out "$s.pdf" -cert "../s-$s.pem" -pkey ../signer.key -digest SHA256 >/dev/null
  /usr/bin/python3 "$HERE/tiff-sign.py" sign plain.tif "$s.tif" --signer "../s-$s.pem" --key ../signer.key \
    --md sha256
done
rfc822() { date -u -d "@$1" '+%a, %d %b %Y %H:%M:%S +0000'; }
demail() {
  /usr/bin/python3 "$HERE/demail_message.py" "$1" --signer "../$2.pem" --key ../signer.key --date "$(rfc822 "$3")"
}
demail revoked-later.eml s-revoked $((NOW - 60 * day))
demail revoked-earlier.eml s-revoked "$NOW"
demail ca-before.eml s-before "$NOW"
rm -f rough.pdf
echo "== path revocation PKI ready in $OUT"
