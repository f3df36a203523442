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
cat "$PKI/inter.pem" > chain.pem
echo 01 > serial
tsa_section() {  # tsa_section NAME SIGNER-CERT SIGNER-KEY CERTS
  cat <<EOT
[ $1 ]
serial                 = $PKI/tsa/serial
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
} > tsa.cnf
