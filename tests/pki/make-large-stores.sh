#!/usr/bin/env bash
# Trusted stores as large as users' own, and certificates as large as a CA may make them: a store
# of very many certificates whose files sort before the test PKI's anchors, and a chain whose
# root and issuing CA each carry ten thousand extensions (more than 1 MiB each, which openssl
# accepts). Made by python3's cryptography package; the store folders are read in place.
#
# usage: make-large-stores.sh OUTDIR
# env:   LARGE_PKI_DIR  the folder make-pki.sh wrote (required)
#        LARGE_COUNT    how many further certificates (default 10000)
#
# Files:
#   store/                    LARGE_COUNT certificate files 0-filler-NNNNN.pem, self-signed CA
#                             certificates (EC P-256, all on one key, subject key identifier,
#                             2024-01-01 .. 2034-01-01): even N named "CN=Filler N", odd N named
#                             like the PKI's issuing CA; then inter.pem and root.pem of the PKI,
#                             which sort after them
#   keystore/ca               a link to store/: the same folder as a key store's ca/
#   huge-root.pem, .der       "CN=Huge Root", self-signed; huge-inter by it; huge-leaf (and its
#   huge-inter.pem, .der      key huge-leaf.key) by huge-inter. Root and issuing CA carry, beside
#   huge-leaf.pem, .der       basic constraints, key usage and key identifiers, HUGE_EXTENSIONS
#                             non-critical private extensions of 100 bytes each; all EC P-256,
#                             2024-01-01 .. 2034-01-01
set -euo pipefail

OUT=${1:?usage: make-large-stores.sh OUTDIR}
P=$(realpath "${LARGE_PKI_DIR:?LARGE_PKI_DIR names the test PKI}")
COUNT=${LARGE_COUNT:-10000}
mkdir -p "$OUT/store" "$OUT/keystore"
cd "$OUT"

/usr/bin/python3 - "$COUNT" "$P" <<'PY'
import datetime, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

count, pki = int(sys.argv[1]), sys.argv[2]
start, end = datetime.datetime(2024, 1, 1), datetime.datetime(2034, 1, 1)
issuing_ca = x509.load_pem_x509_certificate(open(pki + "/inter.pem", "rb").read()).subject

key = ec.generate_private_key(ec.SECP256R1())
skid = x509.SubjectKeyIdentifier.from_public_key(key.public_key())
for n in range(count):
    name = issuing_ca if n % 2 else x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Filler %d" % n)])
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(0x20000 + n).not_valid_before(start).not_valid_after(end)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(skid, critical=False)
            .sign(key, hashes.SHA256()))
    open("store/0-filler-%05d.pem" % n, "wb").write(cert.public_bytes(serialization.Encoding.PEM))

HUGE_EXTENSIONS = 10000

def issue(name, key, issuer_name, issuer_key, serial, ca, huge):
    usage = x509.KeyUsage(digital_signature=not ca, content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False, key_cert_sign=ca, crl_sign=ca,
                          encipher_only=False, decipher_only=False)
    extensions = [
        x509.Extension(x509.BasicConstraints.oid, True, x509.BasicConstraints(ca=ca, path_length=None)),
        x509.Extension(x509.KeyUsage.oid, True, usage),
        x509.Extension(x509.SubjectKeyIdentifier.oid, False,
                       x509.SubjectKeyIdentifier.from_public_key(key.public_key())),
        x509.Extension(x509.AuthorityKeyIdentifier.oid, False,
                       x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()))]
    if huge:
        # A UTF8String of 98 characters as each extension's value. Given to the builder at once:
        # add_extension compares every extension with all before it.
        value = b"\x0c\x62" + b"%-98d" % 0
        for i in range(HUGE_EXTENSIONS):
            oid = x509.ObjectIdentifier("1.3.6.1.4.1.99999.74.%d" % i)
            extensions.append(x509.Extension(oid, False, x509.UnrecognizedExtension(oid, value)))
    return x509.CertificateBuilder(
        issuer_name=issuer_name, subject_name=x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)]),
        public_key=key.public_key(), serial_number=serial, not_valid_before=start, not_valid_after=end,
        extensions=extensions).sign(issuer_key, hashes.SHA256())

root_key, inter_key, leaf_key = (ec.generate_private_key(ec.SECP256R1()) for _ in range(3))
root_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Huge Root")])
root = issue("Huge Root", root_key, root_name, root_key, 1, True, True)
inter = issue("Huge Issuing CA", inter_key, root.subject, root_key, 2, True, True)
leaf = issue("Huge Leaf", leaf_key, inter.subject, inter_key, 3, False, False)
for stem, cert in (("huge-root", root), ("huge-inter", inter), ("huge-leaf", leaf)):
    open(stem + ".pem", "wb").write(cert.public_bytes(serialization.Encoding.PEM))
    open(stem + ".der", "wb").write(cert.public_bytes(serialization.Encoding.DER))
    assert stem == "huge-leaf" or len(cert.public_bytes(serialization.Encoding.DER)) > 1 << 20
open("huge-leaf.key", "wb").write(leaf_key.private_bytes(
    serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
PY

cp "$P/inter.pem" "$P/root.pem" store/
ln -s ../store keystore/ca
