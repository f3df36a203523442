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
# Structure (every leaf 2024-01-01 .. 2030-01-01 unless said otherwise):
#   ee-cafalse    end entity by inter-a, basicConstraints CA:FALSE and no key usage;
#                 leaf-by-ee-cafalse by it
#   ee-bare       end entity by inter-a without any extension; leaf-by-ee-bare by it
#   inter-cafalse-ku  by root-a, CA:FALSE with keyCertSign; leaf-cafalse-ku by it
#   inter-nobc    by root-a, keyCertSign but no basicConstraints; leaf-nobc by it
#   inter-pl0     Chain PathLen Zero CA, by root-a, CA:TRUE pathlen:0; leaf-pl0 by it;
#                 sub-pl0 a CA by inter-pl0, leaf-pl0-deep by sub-pl0;
#                 inter-pl0-si self-issued by inter-pl0 (its name, another key),
#                 leaf-pl0-si by inter-pl0-si
#   leaf-crit     by inter-a with an unknown critical extension
#   inter-crit    by root-a with an unknown critical extension; leaf-inter-crit by it
#   root-crit     self-signed with an unknown critical extension; leaf-root-crit by it
#   inter-nc-ok   by root-a, critical nameConstraints permitting O=Chain Test; leaf-nc-ok by it
#   inter-nc-bad  by root-a, critical nameConstraints excluding O=Chain Test; leaf-nc-bad by it
#   root-v1       a version 1 self-signed root (no extensions); leaf-v1 by it
#   root-cafalse  self-signed with CA:FALSE; leaf-root-cafalse by it
#   root-old      self-signed, 2010-01-01 .. 2024-06-01; leaf-root-old by it (2020-01-01 ..
#                 2030-01-01), leaf-root-old-late by it (2024-07-01 .. 2030-01-01)
#   root-future   self-signed, 2030-01-01 .. 2050-01-01; leaf-root-future by it
#   root-roll     Chain Rollover Root, self-signed (the old key); roll-link self-issued with
#                 the new key, signed by the old one; leaf-roll by roll-link
# Self-issued links without key identifiers (OpenSSL takes them for self-signed); the issuer of
# each link is the CA whose name it bears:
#   root-bare     Chain Bare Rollover Root, self-signed, no key identifiers; bare-link self-issued
#                 by it with a new key, bare-link2 self-issued by bare-link with a third key, none
#                 with key identifiers; leaf-bare by bare-link (no authority key identifier),
#                 leaf-bare-akid by bare-link (an authority key identifier naming bare-link's key),
#                 leaf-bare2 by bare-link2
#   si-ee         an end entity (CA:FALSE) by inter-a; si-ee-link self-issued by it; leaf-si-ee
#   si-nobc       a CA without basicConstraints by root-a; si-nobc-link; leaf-si-nobc
#   si-pl0        a CA with pathlen:0 by root-a; si-pl0-link; leaf-si-pl0 by the link;
#                 si-pl0-sub a CA by the link, leaf-si-pl0-deep by si-pl0-sub
#   si-crit       a CA with an unknown critical extension by root-a; si-crit-link; leaf-si-crit
#   si-nc         a CA by root-a whose name constraints exclude O=Chain Test; si-nc-link;
#                 leaf-si-nc (O=Chain Test)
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

# ---- structure: CA status, path length, critical extensions, name constraints, anchors
cat >> ca.cnf <<'EOF2'
[ v3_ee_cafalse ]
basicConstraints       = critical, CA:FALSE
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid

[ v3_cafalse_ku ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always

[ v3_nobc ]
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always

[ v3_ca_pl0 ]
basicConstraints       = critical, CA:TRUE, pathlen:0
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always

[ v3_leaf_crit ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, nonRepudiation
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
1.3.6.1.4.1.99999.9.2  = critical, DER:05:00

[ v3_ca_crit ]
basicConstraints       = critical, CA:TRUE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
1.3.6.1.4.1.99999.9.2  = critical, DER:05:00

[ v3_root_crit ]
basicConstraints       = critical, CA:TRUE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
1.3.6.1.4.1.99999.9.2  = critical, DER:05:00

[ v3_root_cafalse ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash

[ v3_ca_nc_ok ]
basicConstraints       = critical, CA:TRUE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
nameConstraints        = critical, permitted;dirName:nc_chain_test

[ v3_ca_nc_bad ]
basicConstraints       = critical, CA:TRUE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
nameConstraints        = critical, excluded;dirName:nc_chain_test

[ nc_chain_test ]
C = DE
O = Chain Test
EOF2

# issue_v1 NAME KEY SIGNER START END SERIAL SUBJECT: no extension section, so openssl ca makes a
# version 1 certificate (SIGNER "self" for a self-signed one).
issue_v1() {
  local name=$1 key=$2 ca=$3 start=$4 end=$5 serial=$6 subject=$7 self=()
  openssl req -new -config ca.cnf -key "$key.key" -subj "$subject" -out "$name.csr"
  echo "$serial" > db/serial
  local signer_key=$ca.key
  [ "$ca" = self ] && { self=(-selfsign); ca=$name; signer_key=$key.key; }
  CA_CERT="$ca.pem" CA_KEY="$signer_key" openssl ca -batch -config ca.cnf -name ca_any "${self[@]}" \
    -preserveDN -startdate "$start" -enddate "$end" -in "$name.csr" -out "$name.pem" -notext 2>/dev/null
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
  rm -f "$name.csr"
}

for k in ee-cafalse ee-bare inter-cafalse-ku inter-nobc inter-pl0 sub-pl0 inter-pl0-si inter-crit \
  root-crit inter-nc-ok inter-nc-bad root-v1 root-cafalse root-old root-future root-roll roll-link; do
  eckey "$k"
done
L0=20240101000000Z L1=20300101000000Z
issue ee-cafalse ee-cafalse v3_ee_cafalse inter-a $L0 $L1 1100 "/C=DE/O=Chain Test/CN=EE CA False"
issue leaf-by-ee-cafalse leaf v3_leaf ee-cafalse $L0 $L1 1101 "/C=DE/O=Chain Test/CN=Leaf By EE CA False"
issue ee-bare ee-bare v3_none inter-a $L0 $L1 1102 "/C=DE/O=Chain Test/CN=EE Bare"
issue leaf-by-ee-bare leaf v3_leaf_noakid ee-bare $L0 $L1 1103 "/C=DE/O=Chain Test/CN=Leaf By EE Bare"
issue inter-cafalse-ku inter-cafalse-ku v3_cafalse_ku root-a 20200101000000Z 20450101000000Z 1104 "/C=DE/O=Chain Test/CN=Chain CA False KU"
issue leaf-cafalse-ku leaf v3_leaf inter-cafalse-ku $L0 $L1 1105 "/C=DE/O=Chain Test/CN=Leaf CA False KU"
issue inter-nobc inter-nobc v3_nobc root-a 20200101000000Z 20450101000000Z 1106 "/C=DE/O=Chain Test/CN=Chain No BC CA"
issue leaf-nobc leaf v3_leaf inter-nobc $L0 $L1 1107 "/C=DE/O=Chain Test/CN=Leaf No BC"
issue inter-pl0 inter-pl0 v3_ca_pl0 root-a 20200101000000Z 20450101000000Z 1108 "/C=DE/O=Chain Test/CN=Chain PathLen Zero CA"
issue leaf-pl0 leaf v3_leaf inter-pl0 $L0 $L1 1109 "/C=DE/O=Chain Test/CN=Leaf PathLen Zero"
issue sub-pl0 sub-pl0 v3_ca inter-pl0 20200101000000Z 20450101000000Z 1110 "/C=DE/O=Chain Test/CN=Chain Below PathLen Zero"
issue leaf-pl0-deep leaf v3_leaf sub-pl0 $L0 $L1 1111 "/C=DE/O=Chain Test/CN=Leaf PathLen Deep"
issue inter-pl0-si inter-pl0-si v3_ca inter-pl0 20200101000000Z 20450101000000Z 1112 "/C=DE/O=Chain Test/CN=Chain PathLen Zero CA"
issue leaf-pl0-si leaf v3_leaf inter-pl0-si $L0 $L1 1113 "/C=DE/O=Chain Test/CN=Leaf PathLen Self-Issued"
issue leaf-crit leaf v3_leaf_crit inter-a $L0 $L1 1114 "/C=DE/O=Chain Test/CN=Leaf Critical"
issue inter-crit inter-crit v3_ca_crit root-a 20200101000000Z 20450101000000Z 1115 "/C=DE/O=Chain Test/CN=Chain Critical CA"
issue leaf-inter-crit leaf v3_leaf inter-crit $L0 $L1 1116 "/C=DE/O=Chain Test/CN=Leaf Under Critical CA"
issue root-crit root-crit v3_root_crit self 20200101000000Z 20500101000000Z 1117 "/C=DE/O=Chain Test/CN=Chain Critical Root"
issue leaf-root-crit leaf v3_leaf root-crit $L0 $L1 1118 "/C=DE/O=Chain Test/CN=Leaf Under Critical Root"
issue inter-nc-ok inter-nc-ok v3_ca_nc_ok root-a 20200101000000Z 20450101000000Z 1119 "/C=DE/O=Chain Test/CN=Chain Permitting CA"
issue leaf-nc-ok leaf v3_leaf inter-nc-ok $L0 $L1 1120 "/C=DE/O=Chain Test/CN=Leaf Permitted"
issue inter-nc-bad inter-nc-bad v3_ca_nc_bad root-a 20200101000000Z 20450101000000Z 1121 "/C=DE/O=Chain Test/CN=Chain Excluding CA"
issue leaf-nc-bad leaf v3_leaf inter-nc-bad $L0 $L1 1122 "/C=DE/O=Chain Test/CN=Leaf Excluded"
issue_v1 root-v1 root-v1 self 20200101000000Z 20500101000000Z 1123 "/C=DE/O=Chain Test/CN=Chain Version 1 Root"
issue leaf-v1 leaf v3_leaf_noakid root-v1 $L0 $L1 1124 "/C=DE/O=Chain Test/CN=Leaf Under Version 1 Root"
issue root-cafalse root-cafalse v3_root_cafalse self 20200101000000Z 20500101000000Z 1125 "/C=DE/O=Chain Test/CN=Chain CA False Root"
issue leaf-root-cafalse leaf v3_leaf root-cafalse $L0 $L1 1126 "/C=DE/O=Chain Test/CN=Leaf Under CA False Root"
issue root-old root-old v3_root self 20100101000000Z 20240601000000Z 1127 "/C=DE/O=Chain Test/CN=Chain Old Root"
issue leaf-root-old leaf v3_leaf root-old 20200101000000Z $L1 1128 "/C=DE/O=Chain Test/CN=Leaf Under Old Root"
issue leaf-root-old-late leaf v3_leaf root-old 20240701000000Z $L1 1129 "/C=DE/O=Chain Test/CN=Leaf Late Under Old Root"
issue root-future root-future v3_root self 20300101000000Z 20500101000000Z 1130 "/C=DE/O=Chain Test/CN=Chain Future Root"
issue leaf-root-future leaf v3_leaf root-future $L0 $L1 1131 "/C=DE/O=Chain Test/CN=Leaf Under Future Root"
issue root-roll root-roll v3_root self 20200101000000Z 20500101000000Z 1132 "/C=DE/O=Chain Test/CN=Chain Rollover Root"
issue roll-link roll-link v3_ca root-roll 20200101000000Z 20500101000000Z 1133 "/C=DE/O=Chain Test/CN=Chain Rollover Root"
issue leaf-roll leaf v3_leaf roll-link $L0 $L1 1134 "/C=DE/O=Chain Test/CN=Leaf Rollover"

# ---- self-issued links without key identifiers
cat >> ca.cnf <<'EOF2'
[ v3_ca_nokid ]
basicConstraints       = critical, CA:TRUE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = none
authorityKeyIdentifier = none

[ v3_ca_noakid ]
basicConstraints       = critical, CA:TRUE
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = none
EOF2
for k in root-bare bare-link bare-link2 si-ee si-ee-link si-nobc si-nobc-link si-pl0 si-pl0-link si-pl0-sub \
  si-crit si-crit-link si-nc si-nc-link; do
  eckey "$k"
done
# The key identifier of a P-256 key as openssl computes it: SHA-1 of the 65-byte point.
keyid() { openssl pkey -in "$1.key" -pubout -outform DER | tail -c 65 | openssl dgst -sha1 -binary | xxd -p | sed 's/../&:/g; s/:$//'; }
cat >> ca.cnf <<EOF2
[ v3_leaf_bare_akid ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, nonRepudiation
subjectKeyIdentifier   = none
2.5.29.35              = DER:30:16:80:14:$(keyid bare-link)
EOF2
BARE="/C=DE/O=Chain Test/CN=Chain Bare Rollover Root"
issue root-bare root-bare v3_ca_nokid self 20200101000000Z 20500101000000Z 1140 "$BARE"
issue bare-link bare-link v3_ca_nokid root-bare 20200101000000Z 20500101000000Z 1141 "$BARE"
issue bare-link2 bare-link2 v3_ca_nokid bare-link 20200101000000Z 20500101000000Z 1142 "$BARE"
issue leaf-bare leaf v3_leaf_noakid bare-link $L0 $L1 1143 "/C=DE/O=Chain Test/CN=Leaf Bare Rollover"
issue leaf-bare-akid leaf v3_leaf_bare_akid bare-link $L0 $L1 1144 "/C=DE/O=Chain Test/CN=Leaf Bare Rollover AKID"
issue leaf-bare2 leaf v3_leaf_noakid bare-link2 $L0 $L1 1145 "/C=DE/O=Chain Test/CN=Leaf Bare Rollover Two"
SI_EE="/C=DE/O=Chain Test/CN=SI End Entity"
issue si-ee si-ee v3_ee_cafalse inter-a 20200101000000Z 20450101000000Z 1150 "$SI_EE"
issue si-ee-link si-ee-link v3_ca_nokid si-ee 20200101000000Z 20450101000000Z 1151 "$SI_EE"
issue leaf-si-ee leaf v3_leaf_noakid si-ee-link $L0 $L1 1152 "/C=DE/O=Chain Test/CN=Leaf SI End Entity"
SI_NOBC="/C=DE/O=Chain Test/CN=SI No BC CA"
issue si-nobc si-nobc v3_nobc root-a 20200101000000Z 20450101000000Z 1153 "$SI_NOBC"
issue si-nobc-link si-nobc-link v3_ca_nokid si-nobc 20200101000000Z 20450101000000Z 1154 "$SI_NOBC"
issue leaf-si-nobc leaf v3_leaf_noakid si-nobc-link $L0 $L1 1155 "/C=DE/O=Chain Test/CN=Leaf SI No BC"
SI_PL0="/C=DE/O=Chain Test/CN=SI PathLen Zero CA"
issue si-pl0 si-pl0 v3_ca_pl0 root-a 20200101000000Z 20450101000000Z 1156 "$SI_PL0"
issue si-pl0-link si-pl0-link v3_ca_nokid si-pl0 20200101000000Z 20450101000000Z 1157 "$SI_PL0"
issue leaf-si-pl0 leaf v3_leaf_noakid si-pl0-link $L0 $L1 1158 "/C=DE/O=Chain Test/CN=Leaf SI PathLen Zero"
issue si-pl0-sub si-pl0-sub v3_ca_noakid si-pl0-link 20200101000000Z 20450101000000Z 1159 "/C=DE/O=Chain Test/CN=SI Below PathLen Zero"
issue leaf-si-pl0-deep leaf v3_leaf si-pl0-sub $L0 $L1 1160 "/C=DE/O=Chain Test/CN=Leaf SI PathLen Deep"
SI_CRIT="/C=DE/O=Chain Test/CN=SI Critical CA"
issue si-crit si-crit v3_ca_crit root-a 20200101000000Z 20450101000000Z 1161 "$SI_CRIT"
issue si-crit-link si-crit-link v3_ca_nokid si-crit 20200101000000Z 20450101000000Z 1162 "$SI_CRIT"
issue leaf-si-crit leaf v3_leaf_noakid si-crit-link $L0 $L1 1163 "/C=DE/O=Chain Test/CN=Leaf SI Critical"
SI_NC="/C=DE/O=Chain Test/CN=SI Excluding CA"
issue si-nc si-nc v3_ca_nc_bad root-a 20200101000000Z 20450101000000Z 1164 "$SI_NC"
issue si-nc-link si-nc-link v3_ca_nokid si-nc 20200101000000Z 20450101000000Z 1165 "$SI_NC"
issue leaf-si-nc leaf v3_leaf_noakid si-nc-link $L0 $L1 1166 "/C=DE/O=Chain Test/CN=Leaf SI Excluded"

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
# The structure cases as openssl's own verify judges them (time checks off, as in our check).
verify_ok() { openssl verify -no_check_time -policy_check -CAfile "$1" ${2:+-untrusted "$2"} "$3" >/dev/null; }
verify_fails() {
  if openssl verify -no_check_time -policy_check -CAfile "$1" ${2:+-untrusted "$2"} "$3" >/dev/null 2>&1; then
    echo "$3 must not verify" >&2
    exit 1
  fi
}
verify_ok root-a.pem inter-pl0.pem leaf-pl0.pem
cat inter-pl0.pem inter-pl0-si.pem > pl0-si-chain.pem
verify_ok root-a.pem pl0-si-chain.pem leaf-pl0-si.pem
cat inter-pl0.pem sub-pl0.pem > pl0-deep-chain.pem
verify_fails root-a.pem pl0-deep-chain.pem leaf-pl0-deep.pem
cat inter-a.pem ee-cafalse.pem > ee-chain.pem
verify_fails root-a.pem ee-chain.pem leaf-by-ee-cafalse.pem
verify_fails root-a.pem inter-cafalse-ku.pem leaf-cafalse-ku.pem
verify_fails root-a.pem inter-nobc.pem leaf-nobc.pem
verify_fails root-a.pem inter-a.pem leaf-crit.pem
verify_fails root-a.pem inter-crit.pem leaf-inter-crit.pem
verify_ok root-a.pem inter-nc-ok.pem leaf-nc-ok.pem
verify_fails root-a.pem inter-nc-bad.pem leaf-nc-bad.pem
verify_ok root-v1.pem "" leaf-v1.pem
verify_fails root-cafalse.pem "" leaf-root-cafalse.pem
verify_ok root-roll.pem roll-link.pem leaf-roll.pem
# Paths through self-issued links without key identifiers, each CA of the path given as
# untrusted: openssl takes the link for self-signed and ends the path there (untrusted), or, for
# a leaf under a rollover link, takes the old root of the same name for its issuer, whose key did
# not sign it. It never reaches the rules above the link. With -x509_strict it wants key
# identifiers first. The chain tests name these verdicts beside their own.
# verify_says TEXT ANCHOR CERT CA...   (STRICT=-x509_strict to ask for that)
verify_says() {
  local text=$1 anchor=$2 cert=$3 verdict
  shift 3
  cat "${@/%/.pem}" > untrusted.pem
  verdict=$(openssl verify -no_check_time -policy_check ${STRICT:-} -CAfile "$anchor.pem" \
    -untrusted untrusted.pem "$cert.pem" 2>&1 || true)
  grep -q "$text" <<<"$verdict" || { echo "$cert: openssl said $verdict" >&2; exit 1; }
}
verify_says "error 7 at 0 depth lookup: certificate signature failure" root-bare leaf-bare bare-link
verify_says "error 7 at 0 depth lookup: certificate signature failure" root-bare leaf-bare-akid bare-link
verify_says "error 7 at 0 depth lookup: certificate signature failure" root-bare leaf-bare2 bare-link2 bare-link
verify_says "error 18 at 0 depth lookup: self-signed certificate" root-bare bare-link bare-link
STRICT=-x509_strict verify_says "Missing Authority Key Identifier" root-bare leaf-bare bare-link
STRICT=-x509_strict verify_says "Missing Subject Key Identifier" root-bare leaf-bare-akid bare-link
in_chain="self-signed certificate in certificate chain"
verify_says "error 19 at 1 depth lookup: $in_chain" root-a leaf-si-pl0 si-pl0-link si-pl0
verify_says "error 19 at 1 depth lookup: $in_chain" root-a leaf-si-ee si-ee-link si-ee inter-a
verify_says "error 18 at 0 depth lookup: self-signed certificate" root-a si-ee-link si-ee inter-a
verify_says "error 19 at 1 depth lookup: $in_chain" root-a leaf-si-nobc si-nobc-link si-nobc
verify_says "error 19 at 2 depth lookup: $in_chain" root-a leaf-si-pl0-deep si-pl0-sub si-pl0-link si-pl0
verify_says "error 19 at 1 depth lookup: $in_chain" root-a leaf-si-crit si-crit-link si-crit
verify_says "error 19 at 1 depth lookup: $in_chain" root-a leaf-si-nc si-nc-link si-nc
STRICT=-x509_strict verify_says "error 19 at 1 depth lookup: $in_chain" root-a leaf-si-ee si-ee-link si-ee inter-a
rm -f pl0-si-chain.pem pl0-deep-chain.pem ee-chain.pem untrusted.pem
[ "$(openssl x509 -in root-v1.pem -noout -text | grep -c 'Version: 1 ')" = 1 ] || { echo "root-v1 is no version 1 certificate" >&2; exit 1; }
echo "== chain certificates ready in $OUT"
