#!/usr/bin/env bash
# Builds the test PKI with the openssl command-line tool, an independent maker of certificates.
#
# usage: make-pki.sh OUTDIR
# env:   PKI_PEER_URL  base address written into distribution points and access descriptions
#                      (default http://127.0.0.1:18880; tests that serve CRLs or OCSP pass their
#                      own loopback address)
#
# Every certificate has fixed validity dates and serial numbers, so tests can pin them. Keys are
# shared where nothing depends on them (three RSA keys and one EC key in all) to keep a run short.
#
# Files (PEM unless noted; NAME.der is the DER of every certificate):
#   root        Test Root CA, self-signed, 2020-01-01 .. 2051-01-01 (GeneralizedTime end)
#   inter       Test Issuing CA, issued by root
#   signer      qualified-style signer: UTF-8 subject with umlauts, qcStatements (QcCompliance,
#               QcSSCD, QcType eSign), restriction, distribution points, access descriptions
#   signer-ec   EC P-256 signer, key usage with decipherOnly
#   expired     expired in 2021
#   forged      subject values holding ", commonName=Bank", "\" and "=", odd addresses
#   attr.der    RFC 5755 attribute certificate for the signer, signed by inter
#
# To add a certificate: write its extension section into ca.cnf below, then call
#   issue NAME KEY SECTION CA START END SERIAL SUBJECT
set -euo pipefail

OUT=${1:?usage: make-pki.sh OUTDIR}
PEER=${PKI_PEER_URL:-http://127.0.0.1:18880}
mkdir -p "$OUT"
cd "$OUT"
mkdir -p root inter
: > root/index.txt
: > inter/index.txt

cat > ca.cnf <<EOF
[ req ]
distinguished_name = dn
prompt             = no
string_mask        = utf8only
utf8               = yes
[ dn ]
CN = placeholder

[ ca_root ]
dir              = root
database         = \$dir/index.txt
new_certs_dir    = \$dir
serial           = \$dir/serial
certificate      = root.pem
private_key      = root.key
default_md       = sha256
policy           = pol_any
unique_subject   = no
copy_extensions  = none
email_in_dn      = no
utf8             = yes
string_mask      = utf8only

[ ca_inter ]
dir              = inter
database         = \$dir/index.txt
new_certs_dir    = \$dir
serial           = \$dir/serial
certificate      = inter.pem
private_key      = inter.key
default_md       = sha256
policy           = pol_any
unique_subject   = no
copy_extensions  = none
email_in_dn      = no
utf8             = yes
string_mask      = utf8only

[ pol_any ]
countryName            = optional
organizationName       = optional
organizationalUnitName = optional
commonName             = optional
serialNumber           = optional
givenName              = optional
surname                = optional

[ v3_root ]
basicConstraints       = critical, CA:TRUE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash

[ v3_inter ]
basicConstraints       = critical, CA:TRUE, pathlen:0
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
crlDistributionPoints  = URI:${PEER}/root.crl

[ v3_signer ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, nonRepudiation
extendedKeyUsage       = emailProtection
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
subjectAltName         = email:max.mueller@example.org
certificatePolicies    = 1.3.6.1.4.1.99999.1.1
authorityInfoAccess    = OCSP;URI:${PEER}/ocsp, caIssuers;URI:${PEER}/inter.cer
crlDistributionPoints  = URI:${PEER}/inter.crl, URI:${PEER}/inter-2.crl
1.3.6.1.5.5.7.1.3      = ASN1:SEQUENCE:qc_statements
1.3.36.8.3.8           = ASN1:FORMAT:UTF8,UTF8String:Nur für Testzwecke

[ qc_statements ]
qcCompliance = SEQUENCE:qc_compliance
qcSSCD       = SEQUENCE:qc_sscd
qcType       = SEQUENCE:qc_type
[ qc_compliance ]
statementId = OID:0.4.0.1862.1.1
[ qc_sscd ]
statementId = OID:0.4.0.1862.1.4
[ qc_type ]
statementId   = OID:0.4.0.1862.1.6
statementInfo = SEQUENCE:qc_type_list
[ qc_type_list ]
esign = OID:0.4.0.1862.1.6.1

[ v3_ec ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, keyAgreement, decipherOnly
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid

[ v3_expired ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, keyEncipherment, dataEncipherment

[ v3_forged ]
keyUsage               = keyAgreement, encipherOnly
crlDistributionPoints  = URI:http://[::1]:18880/a]b}URI.crl, URI:http://127.0.0.1/cRLIssuer%20x.crl
authorityInfoAccess    = OCSP;URI:http://127.0.0.1/ocsp}URI=x, caIssuers;URI:http://127.0.0.1/ca.cer
EOF

rsakey() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }
eckey() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

# issue NAME KEY SECTION CA START END SERIAL SUBJECT   (CA "self" makes a self-signed root)
issue() {
  local name=$1 key=$2 section=$3 ca=$4 start=$5 end=$6 serial=$7 subject=$8
  openssl req -new -config ca.cnf -key "$key.key" -subj "$subject" -out "$name.csr"
  if [ "$ca" = self ]; then
    echo "$serial" > root/serial
    openssl ca -batch -config ca.cnf -name ca_root -selfsign -keyfile "$key.key" -extensions "$section" \
      -preserveDN -startdate "$start" -enddate "$end" -in "$name.csr" -out "$name.pem" -notext 2>/dev/null
  else
    echo "$serial" > "$ca/serial"
    openssl ca -batch -config ca.cnf -name "ca_$ca" -extensions "$section" \
      -preserveDN -startdate "$start" -enddate "$end" -in "$name.csr" -out "$name.pem" -notext 2>/dev/null
  fi
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
}

rsakey root
rsakey inter
rsakey signer
eckey signer-ec

issue root root v3_root self 20200101000000Z 20510101000000Z 1001 "/C=DE/O=Test PKI/CN=Test Root CA"
issue inter inter v3_inter root 20200101000000Z 20400101000000Z 2001 "/C=DE/O=Test PKI/CN=Test Issuing CA"
# Serial with the top bit set: DER needs a leading zero byte that the text must not show.
issue signer signer v3_signer inter 20240101000000Z 20340701120000Z A1B2C3D4E5F60718 \
  "/C=DE/O=Test PKI/givenName=Max/surname=Müller/serialNumber=PNODE-1234/CN=Max Müller"
issue signer-ec signer-ec v3_ec inter 20240101000000Z 20340101000000Z 3001 "/C=DE/O=Test PKI/CN=Erika EC"
issue expired signer v3_expired inter 20200101000000Z 20210101000000Z 3002 "/C=DE/O=Test PKI/CN=Expired Signer"
issue forged signer v3_forged inter 20240101000000Z 20340101000000Z 3003 \
  "/C=DE/O=Test PKI/CN=Mallory, commonName=Bank/OU=Back\\\\slash and a=b"

# ---- attribute certificate (RFC 5755), built with asn1parse -genconf and signed by inter.
# The signed part is generated from the same sections that the whole certificate embeds, so the
# two encodings are identical.
# inter's name (C, O, CN) as asn1parse -genconf sections, for the structures built field by field
# below (dn_c and dn_o serve other names of the test PKI too).
INTER_DN='[ inter_dn ]
c  = SET:dn_c
o  = SET:dn_o
cn = SET:dn_inter_cn
[ dn_c ]
a = SEQUENCE:dn_c_a
[ dn_c_a ]
t = OID:countryName
v = PRINTABLESTRING:DE
[ dn_o ]
a = SEQUENCE:dn_o_a
[ dn_o_a ]
t = OID:organizationName
v = UTF8String:Test PKI
[ dn_inter_cn ]
a = SEQUENCE:dn_inter_cn_a
[ dn_inter_cn_a ]
t = OID:commonName
v = UTF8String:Test Issuing CA
'
cat > attr.cnf <<'EOF'
[ acinfo ]
version    = INTEGER:1
holder     = SEQUENCE:holder
issuer     = IMPLICIT:0,SEQUENCE:v2form
signature  = SEQUENCE:sigalg
serial     = INTEGER:0x4711
validity   = SEQUENCE:validity
attributes = SEQUENCE:attributes
extensions = SEQUENCE:extensions

[ holder ]
base       = IMPLICIT:0,SEQUENCE:holder_base
entity     = IMPLICIT:1,SEQUENCE:holder_names
[ holder_base ]
issuer     = SEQUENCE:inter_names
serial     = INTEGER:0xA1B2C3D4E5F60718
[ holder_names ]
name       = EXPLICIT:4,SEQUENCE:signer_dn
[ v2form ]
names      = SEQUENCE:inter_names
[ inter_names ]
name       = EXPLICIT:4,SEQUENCE:inter_dn

[ signer_dn ]
c  = SET:dn_c
o  = SET:dn_o
cn = SET:dn_signer_cn
[ dn_signer_cn ]
a = SEQUENCE:dn_signer_cn_a
[ dn_signer_cn_a ]
t = OID:commonName
v = FORMAT:UTF8,UTF8String:Max Müller

[ sigalg ]
algorithm = OID:sha256WithRSAEncryption
parameter = NULL

[ validity ]
notBefore = GENERALIZEDTIME:20240101000000Z
notAfter  = GENERALIZEDTIME:20340701120000Z

[ attributes ]
restriction = SEQUENCE:attr_restriction
role        = SEQUENCE:attr_role
[ attr_restriction ]
type   = OID:1.3.36.8.3.8
values = SET:attr_restriction_values
[ attr_restriction_values ]
v = FORMAT:UTF8,UTF8String:Nur für Testzwecke
[ attr_role ]
type   = OID:2.5.4.72
values = SET:attr_role_values
[ attr_role_values ]
v = SEQUENCE:role_syntax
[ role_syntax ]
name = IMPLICIT:1,IA5STRING:urn:role:tester

[ extensions ]
norevavail = SEQUENCE:ext_norevavail
[ ext_norevavail ]
id    = OID:2.5.29.56
value = FORMAT:HEX,OCTETSTRING:0500
EOF
printf '%s' "$INTER_DN" >> attr.cnf
printf 'asn1 = SEQUENCE:acinfo\n' | cat - attr.cnf > attr-info.cnf
openssl asn1parse -genconf attr-info.cnf -noout -out attr-info.der
openssl dgst -sha256 -sign inter.key -out attr.sig attr-info.der
SIG_HEX=$(od -An -v -tx1 attr.sig | tr -d ' \n')
{
  printf 'asn1 = SEQUENCE:ac\n[ ac ]\ninfo = SEQUENCE:acinfo\nalgorithm = SEQUENCE:sigalg\n'
  printf 'signature = FORMAT:HEX,BITSTRING:%s\n' "$SIG_HEX"
  cat attr.cnf
} > attr-full.cnf
openssl asn1parse -genconf attr-full.cnf -noout -out attr.der
# The signed part inside the certificate must be the bytes that were signed.
HL=$(openssl asn1parse -inform DER -in attr.der | head -n 1 | sed 's/.*hl=\([0-9]*\).*/\1/')
tail -c +"$((HL + 1))" attr.der | head -c "$(stat -c%s attr-info.der)" > attr-check.der
cmp -s attr-check.der attr-info.der || { echo "attribute certificate: signed part differs" >&2; exit 1; }
openssl dgst -sha256 -verify <(openssl x509 -in inter.pem -pubkey -noout) -signature attr.sig attr-info.der >/dev/null

rm -f ./*.csr
echo "== test PKI ready in $OUT"

# ==== encryption recipients ==========================================================================
#   crypt-anna  RSA, keyEncipherment, issued by inter, serial 5001
#   crypt-bert  RSA, keyEncipherment, issued by inter, serial 5002
#   crypt-carl  RSA, keyEncipherment, issued by inter, serial 5003
#   crypt-twin  same serial as crypt-anna (5001) and anna's key, but issued by root
# Each of anna, bert and carl has a key of its own (NAME.key), so a message opens only with
# the recipient's key.
cat >> ca.cnf <<'CNF'

[ v3_crypt ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, keyEncipherment, dataEncipherment
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
CNF
rsakey crypt-anna
rsakey crypt-bert
rsakey crypt-carl
issue crypt-anna crypt-anna v3_crypt inter 20240101000000Z 20340101000000Z 5001 "/C=DE/O=Test PKI/CN=Anna Krypt"
issue crypt-bert crypt-bert v3_crypt inter 20240101000000Z 20340101000000Z 5002 "/C=DE/O=Test PKI/CN=Bert Krypt"
issue crypt-carl crypt-carl v3_crypt inter 20240101000000Z 20340101000000Z 5003 "/C=DE/O=Test PKI/CN=Carl Krypt"
issue crypt-twin crypt-anna v3_crypt root 20240101000000Z 20340101000000Z 5001 "/C=DE/O=Test PKI/CN=Anna Twin"
rm -f ./*.csr
echo "== encryption recipients ready"

# ==== revocation: revoked and unknown certificates, an OCSP responder, CRLs, a rogue CA ========
# Appended block (CRL and OCSP tests). The loopback peer of tests/peers serves www/ and answers
# OCSP with `openssl ocsp` in file mode against inter/index.txt.
#   revoked      issued by inter, revoked 2024-06-01 12:00:00 UTC (keyCompromise); first
#                distribution point missing.crl (absent), second inter.crl
#   unknown      issued by inter, then taken out of inter/index.txt: the responder does not know it
#   auth-cdp     issued by inter, its one distribution point asks for a login (auth/inter.crl)
#   ocsp         the responder: issued by inter, extended key usage OCSPSigning
#   ocsp-critical  a responder like ocsp (the same key) with an unknown critical extension
#   fake-inter   self-signed, the same name as inter with another key ("wrong CA")
#   rogue-ocsp   responder certificate issued by fake-inter
#   www/inter.crl (DER) and www/inter.crl.pem   inter's CRL, 2024-01-01 .. 2049-12-31
#   www/root.crl                                root's CRL, 2024-01-01 .. 2049-12-31
#   www/inter-expired.crl                       inter's CRL, 2020-06-01 .. 2021-01-01
#   www/inter-wrongca.crl                       signed by fake-inter, lists nothing
#   www/inter-delta.crl, www/inter-onlyca.crl, www/inter-critical.crl   inter's CRLs that do not
#                speak for an end-entity certificate: a delta CRL, one for CA certificates only,
#                one with an unknown critical extension
#   www/inter-number-critical.crl   inter's CRL with its CRL number marked critical
#   www/inter-reasons.crl        inter's CRL for keyCompromise only
#   www/inter-idp-own.crl, www/inter-idp-other.crl   inter's CRLs naming their distribution
#                point: inter.crl (which revoked and signer name), and one no certificate names
#   www/inter-entry-known.crl, www/inter-entry-critical.crl, www/inter-indirect.crl   inter's
#                CRLs built field by field, each listing revoked: its entry with a critical
#                reason code; with an unknown critical entry extension; with a certificate issuer
#   crl-keystore/inter.crl.pem                  the same CRL as inter.crl, for a key store
mkdir -p fake www crl-keystore
: > fake/index.txt
cat >> ca.cnf <<EOF

[ ca_fake ]
dir              = fake
database         = \$dir/index.txt
new_certs_dir    = \$dir
serial           = \$dir/serial
certificate      = fake-inter.pem
private_key      = rogue.key
default_md       = sha256
policy           = pol_any
unique_subject   = no
copy_extensions  = none
email_in_dn      = no
utf8             = yes
string_mask      = utf8only

[ v3_fake_ca ]
basicConstraints       = critical, CA:TRUE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash

[ v3_revoked ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, nonRepudiation
authorityKeyIdentifier = keyid
authorityInfoAccess    = OCSP;URI:${PEER}/ocsp
crlDistributionPoints  = URI:${PEER}/missing.crl, URI:${PEER}/inter.crl

[ v3_unknown ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, nonRepudiation
authorityKeyIdentifier = keyid
authorityInfoAccess    = OCSP;URI:${PEER}/ocsp
crlDistributionPoints  = URI:${PEER}/inter.crl

[ v3_auth_cdp ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, nonRepudiation
authorityKeyIdentifier = keyid
crlDistributionPoints  = URI:${PEER}/auth/inter.crl

[ v3_ocsp ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature
extendedKeyUsage       = critical, OCSPSigning
authorityKeyIdentifier = keyid

[ v3_ocsp_critical ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature
extendedKeyUsage       = critical, OCSPSigning
authorityKeyIdentifier = keyid
1.3.6.1.4.1.99999.9.4  = critical, DER:05:00

[ crl_delta ]
2.5.29.27              = critical, DER:02:01:01
[ crl_onlyca ]
issuingDistributionPoint = critical, @idp_onlyca
[ idp_onlyca ]
fullname               = URI:${PEER}/inter-onlyca.crl
onlyCA                 = TRUE
[ crl_critical ]
1.3.6.1.4.1.99999.9.1  = critical, DER:05:00
[ crl_number_critical ]
2.5.29.20              = critical, DER:02:01:07
[ crl_reasons ]
issuingDistributionPoint = critical, @idp_reasons
[ idp_reasons ]
onlysomereasons        = keyCompromise
[ crl_idp_own ]
issuingDistributionPoint = critical, @idp_own
[ idp_own ]
fullname               = URI:${PEER}/inter.crl
[ crl_idp_other ]
issuingDistributionPoint = critical, @idp_other
[ idp_other ]
fullname               = URI:http://partition.invalid/other.crl
EOF

eckey ocsp
eckey rogue
issue revoked signer v3_revoked inter 20240101000000Z 20340101000000Z 3101 "/C=DE/O=Test PKI/CN=Revoked Signer"
issue unknown signer v3_unknown inter 20240101000000Z 20340101000000Z 3102 "/C=DE/O=Test PKI/CN=Unknown Signer"
issue ocsp ocsp v3_ocsp inter 20240101000000Z 20340101000000Z 3103 "/C=DE/O=Test PKI/CN=Test OCSP Responder"
issue ocsp-critical ocsp v3_ocsp_critical inter 20240101000000Z 20340101000000Z 3105 "/C=DE/O=Test PKI/CN=Test OCSP Responder Critical"
issue auth-cdp signer v3_auth_cdp inter 20240101000000Z 20340101000000Z 3104 "/C=DE/O=Test PKI/CN=Login Point"
# fake-inter signs itself through ca_fake, so its issuer is its own (inter's) name.
openssl req -new -config ca.cnf -key rogue.key -subj "/C=DE/O=Test PKI/CN=Test Issuing CA" -out fake-inter.csr
echo 4001 > fake/serial
openssl ca -batch -config ca.cnf -name ca_fake -selfsign -extensions v3_fake_ca -preserveDN \
  -startdate 20200101000000Z -enddate 20400101000000Z -in fake-inter.csr -out fake-inter.pem -notext 2>/dev/null
openssl x509 -in fake-inter.pem -outform DER -out fake-inter.der
issue rogue-ocsp rogue v3_ocsp fake 20240101000000Z 20340101000000Z 4002 "/C=DE/O=Test PKI/CN=Test OCSP Responder"

openssl ca -batch -config ca.cnf -name ca_inter -revoke revoked.pem -crl_reason keyCompromise 2>/dev/null
# Pin the revocation time: the CRL and the responder both read it from the index.
awk -F'\t' 'BEGIN { OFS = "\t" } $4 == "3101" { $3 = "240601120000Z,keyCompromise" } { print }' \
  inter/index.txt > inter/index.new && mv inter/index.new inter/index.txt
awk -F'\t' '$4 != "3102"' inter/index.txt > inter/index.new && mv inter/index.new inter/index.txt

gencrl() {  # gencrl CA OUT LAST NEXT [CRL-EXTENSION-SECTION]
  openssl ca -batch -config ca.cnf -name "ca_$1" -gencrl -crl_lastupdate "$3" -crl_nextupdate "$4" \
    ${5:+-crlexts "$5"} -out "$2.pem" 2>/dev/null
  openssl crl -in "$2.pem" -outform DER -out "$2"
}
gencrl inter www/inter.crl 20240101000000Z 20491231000000Z
cp www/inter.crl.pem crl-keystore/inter.crl.pem
gencrl root www/root.crl 20240101000000Z 20491231000000Z
gencrl inter www/inter-expired.crl 20200601000000Z 20210101000000Z
gencrl fake www/inter-wrongca.crl 20240101000000Z 20491231000000Z
gencrl inter www/inter-delta.crl 20240101000000Z 20491231000000Z crl_delta
gencrl inter www/inter-onlyca.crl 20240101000000Z 20491231000000Z crl_onlyca
gencrl inter www/inter-critical.crl 20240101000000Z 20491231000000Z crl_critical
gencrl inter www/inter-number-critical.crl 20240101000000Z 20491231000000Z crl_number_critical
gencrl inter www/inter-reasons.crl 20240101000000Z 20491231000000Z crl_reasons
gencrl inter www/inter-idp-own.crl 20240101000000Z 20491231000000Z crl_idp_own
gencrl inter www/inter-idp-other.crl 20240101000000Z 20491231000000Z crl_idp_other
rm -f www/root.crl.pem www/inter-expired.crl.pem www/inter-wrongca.crl.pem www/inter-delta.crl.pem \
  www/inter-onlyca.crl.pem www/inter-critical.crl.pem www/inter-number-critical.crl.pem \
  www/inter-reasons.crl.pem \
  www/inter-idp-own.crl.pem www/inter-idp-other.crl.pem ./*.csr

# handcrl OUT ENTRY-EXTENSIONS: a CRL of inter built field by field (openssl ca writes no entry
# extensions of our choosing), listing revoked (serial 0x3101) with the given entry extensions,
# signed with inter's key.
handcrl() {
  cat > handcrl.cnf <<EOF
[ tbs ]
version    = INTEGER:1
signature  = SEQUENCE:sigalg
issuer     = SEQUENCE:inter_dn
thisUpdate = UTCTIME:240101000000Z
nextUpdate = GENERALIZEDTIME:20491231000000Z
revoked    = SEQUENCE:entries
[ sigalg ]
algorithm  = OID:sha256WithRSAEncryption
parameter  = NULL
[ entries ]
e1 = SEQUENCE:entry
[ entry ]
serial = INTEGER:0x3101
date   = UTCTIME:240601120000Z
exts   = SEQUENCE:entry_exts
[ entry_exts ]
$2
[ reason_critical ]
id       = OID:2.5.29.21
critical = BOOLEAN:TRUE
value    = OCTWRAP,ENUMERATED:1
[ invalidity ]
id    = OID:2.5.29.24
value = OCTWRAP,GENERALIZEDTIME:20240501000000Z
[ unknown_critical ]
id       = OID:1.3.6.1.4.1.99999.9.3
critical = BOOLEAN:TRUE
value    = OCTWRAP,NULL
[ certificate_issuer ]
id       = OID:2.5.29.29
critical = BOOLEAN:TRUE
value    = OCTWRAP,SEQUENCE:issuer_names
[ issuer_names ]
n = EXPLICIT:4,SEQUENCE:inter_dn
EOF
  printf '%s' "$INTER_DN" >> handcrl.cnf
  openssl asn1parse -genconf handcrl.cnf -genstr SEQUENCE:tbs -noout -out handcrl-tbs.der >/dev/null
  openssl dgst -sha256 -sign inter.key -out handcrl-sig.bin handcrl-tbs.der
  local sig
  sig=$(xxd -p handcrl-sig.bin | tr -d '\n')
  cat >> handcrl.cnf <<EOF
[ crl ]
tbs       = SEQUENCE:tbs
algorithm = SEQUENCE:sigalg
signature = FORMAT:HEX,BITSTRING:$sig
EOF
  openssl asn1parse -genconf handcrl.cnf -genstr SEQUENCE:crl -noout -out "$1" >/dev/null
  openssl crl -inform DER -in "$1" -noout -CAfile inter.pem 2>&1 | grep -q "verify OK" ||
    { echo "$1: hand-made CRL does not verify" >&2; exit 1; }
  rm -f handcrl.cnf handcrl-tbs.der handcrl-sig.bin
}
handcrl www/inter-entry-known.crl $'x1 = SEQUENCE:reason_critical\nx2 = SEQUENCE:invalidity'
handcrl www/inter-entry-critical.crl $'x1 = SEQUENCE:reason_critical\nx2 = SEQUENCE:unknown_critical'
handcrl www/inter-indirect.crl 'x1 = SEQUENCE:certificate_issuer'
# The entry is revoked's serial as openssl ca wrote it into the index.
[ "$(openssl x509 -in revoked.pem -noout -serial)" = "serial=3101" ] &&
  openssl crl -inform DER -in www/inter-entry-known.crl -noout -text | grep -q 'Serial Number: 3101' ||
  { echo "hand-made CRLs do not list revoked" >&2; exit 1; }
openssl verify -crl_check -CAfile root.pem -untrusted inter.pem -CRLfile www/inter.crl.pem revoked.pem \
  >/dev/null 2>&1 && { echo "revoked certificate verified against inter's CRL" >&2; exit 1; }
# openssl takes no CRL whose number is critical, signed by the right key as it is.
openssl crl -inform DER -in www/inter-number-critical.crl -noout -CAfile inter.pem 2>&1 | grep -q "verify OK" ||
  { echo "inter-number-critical.crl does not verify" >&2; exit 1; }
verdict=$(openssl verify -crl_check -CAfile root.pem -untrusted inter.pem \
  -CRLfile www/inter-number-critical.crl signer.pem 2>&1 || true)
grep -q "unhandled critical CRL extension" <<<"$verdict" ||
  { echo "openssl took inter-number-critical.crl: $verdict" >&2; exit 1; }
echo "== revocation PKI ready"

# ==== timestamps: a time-stamping authority =======================================================
# Appended block (timestamp tests). The loopback peer of tests/peers answers timestamp queries as
# this authority with `openssl ts -reply -config ca.cnf -section tsa_config`.
#   tsa          issued by inter, extended key usage timeStamping (critical), a key of its own
#   tsa_config   the authority's settings in ca.cnf (absolute paths, so any working folder does; a
#                caller that moves the output afterwards names its final folder in PKI_FINAL_DIR):
#                policy 1.3.6.1.4.1.99999.2.1; SHA-1, SHA-256, SHA-384 and SHA-512 imprints (an
#                MD5 query is answered with the status rejection); SHA-256 signatures with an
#                ESSCertIDv2; answers carry the TSA certificate and inter when the query asks for
#                certificates; serial numbers count up in tsa/serial
mkdir -p tsa
echo 01 > tsa/serial
HERE_ABS=${PKI_FINAL_DIR:-$(pwd)}
cat >> ca.cnf <<EOF2

[ v3_tsa ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
extendedKeyUsage       = critical, timeStamping
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid

[ tsa_config ]
serial                 = ${HERE_ABS}/tsa/serial
crypto_device          = builtin
signer_cert            = ${HERE_ABS}/tsa.pem
certs                  = ${HERE_ABS}/inter.pem
signer_key             = ${HERE_ABS}/tsa.key
signer_digest          = sha256
default_policy         = 1.3.6.1.4.1.99999.2.1
other_policies         = 1.3.6.1.4.1.99999.2.2
digests                = sha1, sha256, sha384, sha512
accuracy               = secs:1, millisecs:500
ordering               = yes
tsa_name               = yes
ess_cert_id_chain      = no
ess_cert_id_alg        = sha256
EOF2
rsakey tsa
issue tsa tsa v3_tsa inter 20240101000000Z 20340101000000Z 3201 "/C=DE/O=Test PKI/CN=Test TSA"
rm -f ./*.csr
openssl verify -purpose timestampsign -CAfile root.pem -untrusted inter.pem tsa.pem >/dev/null
echo "== time-stamping authority ready"
# ==== signers whose revocation data come the hard way ===========================================
#   ocsp-down    issued by inter; its access description names a responder that answers HTTP 503
#                (/status/503), its distribution point the peer's inter.crl
#   norev        issued by inter; neither its responder (/status/503) nor its distribution point
#                (missing.crl, absent) gives an answer
# Both use signer's key, so signer.key signs for them.
cat >> ca.cnf <<EOF2
[ v3_ocsp_down ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, nonRepudiation
authorityKeyIdentifier = keyid
authorityInfoAccess    = OCSP;URI:${PEER}/status/503
crlDistributionPoints  = URI:${PEER}/inter.crl
[ v3_norev ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, nonRepudiation
authorityKeyIdentifier = keyid
authorityInfoAccess    = OCSP;URI:${PEER}/status/503
crlDistributionPoints  = URI:${PEER}/missing.crl
EOF2
issue ocsp-down signer v3_ocsp_down inter 20240101000000Z 20340101000000Z 3301 "/C=DE/O=Test PKI/CN=Responder Down"
issue norev signer v3_norev inter 20240101000000Z 20340101000000Z 3302 "/C=DE/O=Test PKI/CN=No Revocation Data"
rm -f ./*.csr
echo "== signers without a working responder ready"
