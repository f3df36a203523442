#!/bin/bash
# Adds a time-stamping authority to a test PKI made by make-pki.sh, with the openssl tool.
# usage: make-tsa.sh PKI_DIR
#
# Files in PKI_DIR/tsa/:
#   tsa.pem, tsa.der, tsa.key  issued by inter, extended key usage timeStamping (critical), a key
#                              of its own
#   tsa.cnf                    `openssl ts -reply` settings, absolute paths: section tsa_config
#                              (policy 1.3.6.1.4.1.99999.2.1; SHA-1/256/384/512 imprints, so an MD5
#                              query gets the status rejection; SHA-256 signatures with ESSCertIDv2;
#                              the certificate and inter in the answer)
#   rogue-tsa.pem, rogue-tsa.key a TSA of the same kind issued by the rogue CA of make-pki.sh
#                              (fake-inter: the issuing CA's name, another key); tsa.cnf section
#                              tsa_rogue answers as that TSA, fake-inter in the answer
#   second-tsa.pem             a second TSA of the same kind issued by inter ("Second TSA"); section
#                              tsa_second
#   unknown-root.pem, unknown-tsa.pem  a TSA of the same kind under a root of its own that no store
#                              holds; section tsa_unknown, the root in the answer
#   ee-noeku.pem               issued by inter: an end entity without extended key usage
#   tsa-noncritical.pem        issued by inter: extended key usage timeStamping, not critical
#   tsa-extra.pem              issued by inter: extended key usage timeStamping and
#                              emailProtection, critical
#   others.key                 the key of second-tsa, unknown-tsa, ee-noeku, tsa-noncritical and
#                              tsa-extra (EC P-256); unknown-root.key the unknown root's
# `openssl ts -reply` signs only with a certificate fit for timestamping, so the answers of the last
# three are made by tsa_answer.py with `openssl cms -sign -cades`.
set -euo pipefail
PKI=$(cd "$1" && pwd)
mkdir -p "$PKI/tsa"
cd "$PKI/tsa"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out tsa.key 2>/dev/null
cat > tsa.ext <<EOT
[ v3_tsa ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
extendedKeyUsage       = critical, timeStamping
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
EOT
openssl req -new -key tsa.key -subj "/C=DE/O=Test PKI/CN=Test TSA" -out tsa.csr
openssl x509 -req -in tsa.csr -CA "$PKI/inter.pem" -CAkey "$PKI/inter.key" -set_serial 0x7001 -days 3650 \
  -extfile tsa.ext -extensions v3_tsa -out tsa.pem 2>/dev/null
openssl x509 -in tsa.pem -outform DER -out tsa.der
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rogue-tsa.key 2>/dev/null
openssl req -new -key rogue-tsa.key -subj "/C=DE/O=Test PKI/CN=Rogue TSA" -out rogue-tsa.csr
openssl x509 -req -in rogue-tsa.csr -CA "$PKI/fake-inter.pem" -CAkey "$PKI/rogue.key" -set_serial 0x7002 \
  -days 3650 -extfile tsa.ext -extensions v3_tsa -out rogue-tsa.pem 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out others.key 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out unknown-root.key 2>/dev/null
openssl req -new -x509 -key unknown-root.key -subj "/C=DE/O=Unknown PKI/CN=Unknown Root" -days 3650 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out unknown-root.pem
cat >> tsa.ext <<EOT
[ ee_noeku ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
[ tsa_noncritical ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
extendedKeyUsage       = timeStamping
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
[ tsa_extra ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
extendedKeyUsage       = critical, timeStamping, emailProtection
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
EOT
other() {  # other NAME CN ISSUER-CERT ISSUER-KEY SERIAL EXTENSIONS
  openssl req -new -key others.key -subj "/C=DE/O=Test PKI/CN=$2" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA "$3" -CAkey "$4" -set_serial "$5" -days 3650 -extfile tsa.ext \
    -extensions "$6" -out "$1.pem" 2>/dev/null
}
other second-tsa "Second TSA" "$PKI/inter.pem" "$PKI/inter.key" 0x7003 v3_tsa
other unknown-tsa "Unknown TSA" unknown-root.pem unknown-root.key 0x7004 v3_tsa
other ee-noeku "End Entity" "$PKI/inter.pem" "$PKI/inter.key" 0x7005 ee_noeku
other tsa-noncritical "Noncritical TSA" "$PKI/inter.pem" "$PKI/inter.key" 0x7006 tsa_noncritical
other tsa-extra "Extra Purpose TSA" "$PKI/inter.pem" "$PKI/inter.key" 0x7007 tsa_extra
cat "$PKI/inter.pem" > chain.pem
# One serial file per section: openssl ts -reply rewrites it, and answers of two sections may be
# made at once.
for section in tsa_config tsa_rogue tsa_second tsa_unknown; do echo 01 > "serial-$section"; done
tsa_section() {  # tsa_section NAME SIGNER-CERT SIGNER-KEY CERTS
  cat <<EOT
[ $1 ]
serial                 = $PKI/tsa/serial-$1
signer_cert            = $2
certs                  = $4
signer_key             = $3
signer_digest          = sha256
default_policy         = 1.3.6.1.4.1.99999.2.1
digests                = sha1, sha256, sha384, sha512
accuracy               = secs:1
ordering               = yes
tsa_name               = no
ess_cert_id_chain      = no
ess_cert_id_alg        = sha256

EOT
}
{
  tsa_section tsa_config "$PKI/tsa/tsa.pem" "$PKI/tsa/tsa.key" "$PKI/tsa/chain.pem"
  tsa_section tsa_rogue "$PKI/tsa/rogue-tsa.pem" "$PKI/tsa/rogue-tsa.key" "$PKI/fake-inter.pem"
  tsa_section tsa_second "$PKI/tsa/second-tsa.pem" "$PKI/tsa/others.key" "$PKI/tsa/chain.pem"
  tsa_section tsa_unknown "$PKI/tsa/unknown-tsa.pem" "$PKI/tsa/others.key" "$PKI/tsa/unknown-root.pem"
} > tsa.cnf
