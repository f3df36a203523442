#!/usr/bin/env bash
# Builds the certificates of the chain, trust and qualification tests with the openssl
# command-line tool. Separate from make-pki.sh: these CAs have nothing to do with its PKI.
#
# usage: make-chains.sh OUTDIR
#
# Every certificate has fixed validity dates (UTC) and serial numbers, so tests can pin them. All
# keys are EC P-256, quick to make. NAME.pem and NAME.der of every certificate; NAME.key of every
# key.
#
#   root-a        Chain Root A, self-signed, 2020-01-01 .. 2050-01-01
#   inter-a       Chain Issuing CA A, by root-a, 2020-01-01 .. 2045-01-01
#   inter2-a      Chain Sub CA A, by inter-a, 2021-01-01 .. 2040-01-01
#   leaf1         by root-a (one link), leaf2 by inter-a (two), leaf3 by inter2-a (three);
#                 all 2024-01-01 .. 2030-01-01
#   inter-old     Chain Old CA, by root-a, 2020-01-01 .. 2022-01-01 (expired)
#   leaf-old-ok   by inter-old, 2021-01-01 .. 2031-01-01 (issued while inter-old was valid)
#   leaf-old-late by inter-old, 2023-01-01 .. 2033-01-01 (issued after inter-old expired)
#   root-evil     Chain Root Evil, self-signed, never trusted; inter-evil by it; leaf-evil by
#                 inter-evil
#   root-a-twin   self-signed with root-a's name but another key; leaf-twin-akid by it (with an
#                 authority key identifier), leaf-twin by it (without one)
#   loop-x, loop-y  two CAs that certify each other (loop-y0 is the self-signed bootstrap of
#                 loop-y's key, not meant for a store); leaf-loop by loop-x
#   qc-*          by inter-a, with qcStatements as named: none, no-compliance (SSCD and eSign,
#                 no QcCompliance), compliance, compliance-sscd, esign, esign-sscd, eseal,
#                 eseal-sscd, both (eSign and eSeal), both-sscd
#   ts17          a CA named like a built-in qualified issuer (no name distinguisher),
#                 self-signed; ts17-leaf by it (no qcStatements, no authority key identifier)
#   ts17-twin     self-signed with ts17's name and another key; ts17-twin-leaf by it
#   ts1           a CA named like a built-in qualified issuer with a name distinguisher;
#                 ts1-leaf by it
#   amp           by inter-a; its subject holds & < > " ' and umlauts
#   san-only      by inter-a, its only extension a subject alternative name
#   no-ext        by inter-a, no extensions at all
#   attr-restrictions.der  an attribute certificate (DER only, its signature is not meant to
#                 verify) with two restriction extensions and two restriction attributes
#   big-ca        self-signed CA whose DER exceeds 10,000 bytes (a long comment extension);
#                 big-leaf by it
set -euo pipefail

OUT=${1:?usage: make-chains.sh OUTDIR}
mkdir -p "$OUT"
cd "$OUT"
mkdir -p db
: > db/index.txt
# ca.cnf names the issuing CA through these; every openssl call reads the whole file.
export CA_CERT=none CA_KEY=none

cat > ca.cnf <<'EOF'
oid_section = extra_oids
[ extra_oids ]
nameDistinguisher = 0.2.262.1.10.7.20

[ req ]
distinguished_name = dn
prompt             = no
string_mask        = utf8only
utf8               = yes
[ dn ]
CN = placeholder

[ ca_any ]
dir              = db
database         = $dir/index.txt
new_certs_dir    = $dir
serial           = $dir/serial
certificate      = $ENV::CA_CERT
private_key      = $ENV::CA_KEY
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
nameDistinguisher      = optional
commonName             = optional

[ v3_root ]
basicConstraints       = critical, CA:TRUE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash

[ v3_ca ]
basicConstraints       = critical, CA:TRUE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always

[ v3_leaf ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, nonRepudiation
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid

[ v3_leaf_noakid ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, nonRepudiation
# openssl adds both identifiers unless told not to
subjectKeyIdentifier   = none
authorityKeyIdentifier = none

[ v3_san_only ]
subjectAltName         = email:only@example.org
subjectKeyIdentifier   = none
authorityKeyIdentifier = none

[ v3_none ]
subjectKeyIdentifier   = none
authorityKeyIdentifier = none

[ v3_amp ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
subjectAltName         = email:a&b@example.org
certificatePolicies    = 1.3.6.1.4.1.99999.1.1

# ---- qcStatements: each variant is a SEQUENCE of the statements it names
[ qs_compliance ]
statementId = OID:0.4.0.1862.1.1
[ qs_sscd ]
statementId = OID:0.4.0.1862.1.4
[ qs_type_esign ]
statementId   = OID:0.4.0.1862.1.6
statementInfo = SEQUENCE:qt_esign
[ qs_type_eseal ]
statementId   = OID:0.4.0.1862.1.6
statementInfo = SEQUENCE:qt_eseal
[ qs_type_both ]
statementId   = OID:0.4.0.1862.1.6
statementInfo = SEQUENCE:qt_both
[ qt_esign ]
t = OID:0.4.0.1862.1.6.1
[ qt_eseal ]
t = OID:0.4.0.1862.1.6.2
[ qt_both ]
t1 = OID:0.4.0.1862.1.6.1
t2 = OID:0.4.0.1862.1.6.2

[ qcs_no_compliance ]
s1 = SEQUENCE:qs_sscd
s2 = SEQUENCE:qs_type_esign
[ qcs_compliance ]
s1 = SEQUENCE:qs_compliance
[ qcs_compliance_sscd ]
s1 = SEQUENCE:qs_compliance
s2 = SEQUENCE:qs_sscd
[ qcs_esign ]
s1 = SEQUENCE:qs_compliance
s2 = SEQUENCE:qs_type_esign
[ qcs_esign_sscd ]
s1 = SEQUENCE:qs_compliance
s2 = SEQUENCE:qs_sscd
s3 = SEQUENCE:qs_type_esign
[ qcs_eseal ]
s1 = SEQUENCE:qs_compliance
s2 = SEQUENCE:qs_type_eseal
[ qcs_eseal_sscd ]
s1 = SEQUENCE:qs_compliance
s2 = SEQUENCE:qs_sscd
s3 = SEQUENCE:qs_type_eseal
[ qcs_both ]
s1 = SEQUENCE:qs_compliance
s2 = SEQUENCE:qs_type_both
[ qcs_both_sscd ]
s1 = SEQUENCE:qs_compliance
s2 = SEQUENCE:qs_sscd
s3 = SEQUENCE:qs_type_both
EOF

for variant in no_compliance compliance compliance_sscd esign esign_sscd eseal eseal_sscd both both_sscd; do
  cat >> ca.cnf <<EOF
[ v3_qc_${variant} ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, nonRepudiation
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
1.3.6.1.5.5.7.1.3      = ASN1:SEQUENCE:qcs_${variant}
EOF
done

eckey() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

# issue NAME KEY SECTION CA START END SERIAL SUBJECT   (CA "self" makes a self-signed certificate;
# otherwise CA names the issuing certificate and its key: CA.pem, CA.key)
issue() {
  local name=$1 key=$2 section=$3 ca=$4 start=$5 end=$6 serial=$7 subject=$8
  openssl req -new -config ca.cnf -key "$key.key" -subj "$subject" -out "$name.csr"
  echo "$serial" > db/serial
  if [ "$ca" = self ]; then
    CA_CERT="$name.pem" CA_KEY="$key.key" openssl ca -batch -config ca.cnf -name ca_any -selfsign \
      -extensions "$section" -preserveDN -startdate "$start" -enddate "$end" -in "$name.csr" \
      -out "$name.pem" -notext 2>/dev/null
  else
    CA_CERT="$ca.pem" CA_KEY="$ca.key" openssl ca -batch -config ca.cnf -name ca_any \
      -extensions "$section" -preserveDN -startdate "$start" -enddate "$end" -in "$name.csr" \
      -out "$name.pem" -notext 2>/dev/null
  fi
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
  rm -f "$name.csr"
}

for k in root-a inter-a inter2-a inter-old leaf root-evil inter-evil root-a-twin loop-x loop-y ts17 ts17-twin ts1; do
  eckey "$k"
done

issue root-a root-a v3_root self 20200101000000Z 20500101000000Z 1001 "/C=DE/O=Chain Test/CN=Chain Root A"
issue inter-a inter-a v3_ca root-a 20200101000000Z 20450101000000Z 1002 "/C=DE/O=Chain Test/CN=Chain Issuing CA A"
issue inter2-a inter2-a v3_ca inter-a 20210101000000Z 20400101000000Z 1003 "/C=DE/O=Chain Test/CN=Chain Sub CA A"
issue leaf1 leaf v3_leaf root-a 20240101000000Z 20300101000000Z 1004 "/C=DE/O=Chain Test/CN=Leaf One"
issue leaf2 leaf v3_leaf inter-a 20240101000000Z 20300101000000Z 1005 "/C=DE/O=Chain Test/CN=Leaf Two"
issue leaf3 leaf v3_leaf inter2-a 20240101000000Z 20300101000000Z 1006 "/C=DE/O=Chain Test/CN=Leaf Three"

issue inter-old inter-old v3_ca root-a 20200101000000Z 20220101000000Z 1010 "/C=DE/O=Chain Test/CN=Chain Old CA"
issue leaf-old-ok leaf v3_leaf inter-old 20210101000000Z 20310101000000Z 1011 "/C=DE/O=Chain Test/CN=Leaf Old OK"
issue leaf-old-late leaf v3_leaf inter-old 20230101000000Z 20330101000000Z 1012 "/C=DE/O=Chain Test/CN=Leaf Old Late"

issue root-evil root-evil v3_root self 20200101000000Z 20500101000000Z 1020 "/C=DE/O=Chain Test/CN=Chain Root Evil"
issue inter-evil inter-evil v3_ca root-evil 20200101000000Z 20450101000000Z 1021 "/C=DE/O=Chain Test/CN=Chain Issuing CA Evil"
issue leaf-evil leaf v3_leaf inter-evil 20240101000000Z 20300101000000Z 1022 "/C=DE/O=Chain Test/CN=Leaf Evil"

issue root-a-twin root-a-twin v3_root self 20200101000000Z 20500101000000Z 1030 "/C=DE/O=Chain Test/CN=Chain Root A"
issue leaf-twin-akid leaf v3_leaf root-a-twin 20240101000000Z 20300101000000Z 1031 "/C=DE/O=Chain Test/CN=Leaf Twin AKID"
issue leaf-twin leaf v3_leaf_noakid root-a-twin 20240101000000Z 20300101000000Z 1032 "/C=DE/O=Chain Test/CN=Leaf Twin"

# loop-y0 only lends loop-y's name and key to issue loop-x; loop-y itself is then issued by loop-x.
issue loop-y0 loop-y v3_root self 20200101000000Z 20500101000000Z 1040 "/C=DE/O=Chain Test/CN=Loop CA Y"
cp loop-y.key loop-y0.key
issue loop-x loop-x v3_ca loop-y0 20200101000000Z 20500101000000Z 1041 "/C=DE/O=Chain Test/CN=Loop CA X"
issue loop-y loop-y v3_ca loop-x 20200101000000Z 20500101000000Z 1042 "/C=DE/O=Chain Test/CN=Loop CA Y"
issue leaf-loop leaf v3_leaf loop-x 20240101000000Z 20300101000000Z 1043 "/C=DE/O=Chain Test/CN=Leaf Loop"

issue qc-none leaf v3_leaf inter-a 20240101000000Z 20300101000000Z 1050 "/C=DE/O=Chain Test/CN=QC none"
serial=1051
for variant in no_compliance compliance compliance_sscd esign esign_sscd eseal eseal_sscd both both_sscd; do
  name="qc-${variant//_/-}"
  issue "$name" leaf "v3_qc_${variant}" inter-a 20240101000000Z 20300101000000Z "$serial" "/C=DE/O=Chain Test/CN=QC $variant"
  serial=$((serial + 1))
done

TS="/C=DE/O=Deutsche Telekom AG/OU=Produktzentrum TeleSec"
issue ts17 ts17 v3_root self 20200101000000Z 20500101000000Z 1070 "$TS/CN=TeleSec PKS SigG CA 17 1:PN"
issue ts17-leaf leaf v3_leaf_noakid ts17 20240101000000Z 20300101000000Z 1071 "/C=DE/O=Chain Test/CN=TS Leaf"
issue ts17-twin ts17-twin v3_root self 20200101000000Z 20500101000000Z 1072 "$TS/CN=TeleSec PKS SigG CA 17 1:PN"
issue ts17-twin-leaf leaf v3_leaf_noakid ts17-twin 20240101000000Z 20300101000000Z 1073 "/C=DE/O=Chain Test/CN=TS Twin Leaf"
issue ts1 ts1 v3_root self 20200101000000Z 20500101000000Z 1074 "$TS/nameDistinguisher=1/CN=TeleSec PKS SigG CA 1:PN"
issue ts1-leaf leaf v3_leaf_noakid ts1 20240101000000Z 20300101000000Z 1075 "/C=DE/O=Chain Test/CN=TS ND Leaf"

issue amp leaf v3_amp inter-a 20240101000000Z 20300101000000Z 1080 \
  "/C=DE/O=Müller & Söhne <GmbH>/OU=R&D \"Labs\" 'West'/CN=Anna & Bert"

issue san-only leaf v3_san_only inter-a 20240101000000Z 20300101000000Z 1081 "/C=DE/O=Chain Test/CN=SAN Only"
issue no-ext leaf v3_none inter-a 20240101000000Z 20300101000000Z 1082 "/C=DE/O=Chain Test/CN=No Extensions"

cat > attr-restrictions.cnf <<'EOF'
asn1 = SEQUENCE:ac
[ ac ]
info      = SEQUENCE:acinfo
algorithm = SEQUENCE:sigalg
signature = FORMAT:HEX,BITSTRING:00
[ acinfo ]
version    = INTEGER:1
holder     = SEQUENCE:holder
issuer     = IMPLICIT:0,SEQUENCE:v2form
signature  = SEQUENCE:sigalg
serial     = INTEGER:0x4712
validity   = SEQUENCE:validity
attributes = SEQUENCE:attributes
extensions = SEQUENCE:extensions
[ holder ]
entity = IMPLICIT:1,SEQUENCE:holder_names
[ holder_names ]
name = EXPLICIT:4,SEQUENCE:dn
[ v2form ]
names = SEQUENCE:issuer_names
[ issuer_names ]
name = EXPLICIT:4,SEQUENCE:dn
[ dn ]
cn = SET:dn_cn
[ dn_cn ]
a = SEQUENCE:dn_cn_a
[ dn_cn_a ]
t = OID:commonName
v = UTF8String:Restriction Holder
[ sigalg ]
algorithm = OID:ecdsa-with-SHA256
[ validity ]
notBefore = GENERALIZEDTIME:20240101000000Z
notAfter  = GENERALIZEDTIME:20300101000000Z
[ attributes ]
a1 = SEQUENCE:attr1
a2 = SEQUENCE:attr2
[ attr1 ]
type   = OID:1.3.36.8.3.8
values = SET:attr1_values
[ attr1_values ]
v = UTF8String:Attribute one;
[ attr2 ]
type   = OID:1.3.36.8.3.8
values = SET:attr2_values
[ attr2_values ]
v = UTF8String:Attribute two
[ extensions ]
e1 = SEQUENCE:ext1
e2 = SEQUENCE:ext2
[ ext1 ]
id    = OID:1.3.36.8.3.8
value = OCTWRAP,UTF8String:Extension one
[ ext2 ]
id    = OID:1.3.36.8.3.8
value = OCTWRAP,UTF8String:Extension two;
EOF
openssl asn1parse -genconf attr-restrictions.cnf -noout -out attr-restrictions.der

LONG_COMMENT=$(head -c 11000 /dev/zero | tr '\0' x)
cat >> ca.cnf <<EOF
[ v3_big ]
basicConstraints       = critical, CA:TRUE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
nsComment              = "$LONG_COMMENT"
EOF
eckey big-ca
issue big-ca big-ca v3_big self 20200101000000Z 20500101000000Z 1090 "/C=DE/O=Chain Test/CN=Big CA"
issue big-leaf leaf v3_leaf big-ca 20240101000000Z 20300101000000Z 1091 "/C=DE/O=Chain Test/CN=Big Leaf"
[ "$(stat -c%s big-ca.der)" -gt 10000 ] || { echo "big-ca is too small" >&2; exit 1; }

# ---- checks by openssl itself: the chains verify where they should and fail where they should
openssl verify -attime 1748736000 -CAfile root-a.pem -untrusted inter-a.pem -untrusted inter2-a.pem \
  leaf1.pem leaf2.pem leaf3.pem amp.pem qc-esign.pem >/dev/null
if openssl verify -attime 1748736000 -CAfile root-a.pem -untrusted inter-evil.pem leaf-evil.pem >/dev/null 2>&1; then
  echo "leaf-evil must not verify against root-a" >&2
  exit 1
fi
openssl verify -attime 1748736000 -CAfile ts17.pem ts17-leaf.pem >/dev/null
if openssl verify -attime 1748736000 -CAfile ts17.pem ts17-twin-leaf.pem >/dev/null 2>&1; then
  echo "ts17-twin-leaf must not verify against ts17" >&2
  exit 1
fi
echo "== chain certificates ready in $OUT"
