#!/usr/bin/python3
"""OCSP answers with chosen update times, made with the cryptography package, for the test PKI
of tests/pki/make-pki.sh (the openssl tool always sets thisUpdate to the present).

usage: ocsp_answer.py PKI_DIR CERT_NAME AGE OUT [--next SECONDS] [--request REQ_DER]

Writes to OUT the DER answer about PKI_DIR/CERT_NAME.pem (issued by inter.pem), signed by the
responder ocsp.pem with its certificate included: thisUpdate AGE seconds before now, nextUpdate
SECONDS after now with --next (none without), the status that inter/index.txt gives, and the
nonce of the request REQ_DER echoed with --request (none without).
"""
import argparse
import datetime
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509 import ocsp


def _load_cert(path):
    with open(path, "rb") as f:
        return x509.load_pem_x509_certificate(f.read())


def _status(pki, serial):
    """(status, revocation time) of a serial number in the issuing CA's openssl index."""
    with open(os.path.join(pki, "inter", "index.txt")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 4 or int(fields[3], 16) != serial:
                continue
            if fields[0] == "R":
                when = datetime.datetime.strptime(fields[2].split(",")[0], "%y%m%d%H%M%SZ")
                return ocsp.OCSPCertStatus.REVOKED, when
            return ocsp.OCSPCertStatus.GOOD, None
    return ocsp.OCSPCertStatus.UNKNOWN, None


def make_answer(pki, cert_name, age, next_in=None, request=None):
    """The DER answer described in the module text; `request` is the DER request or None."""
    cert = _load_cert(os.path.join(pki, cert_name + ".pem"))
    issuer = _load_cert(os.path.join(pki, "inter.pem"))
    responder = _load_cert(os.path.join(pki, "ocsp.pem"))
    with open(os.path.join(pki, "ocsp.key"), "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)
    now = datetime.datetime.utcnow().replace(microsecond=0)
    status, revoked_at = _status(pki, cert.serial_number)
    builder = ocsp.OCSPResponseBuilder().add_response(
        cert=cert, issuer=issuer, algorithm=hashes.SHA1(), cert_status=status,
        this_update=now - datetime.timedelta(seconds=age),
        next_update=None if next_in is None else now + datetime.timedelta(seconds=next_in),
        revocation_time=revoked_at,
        revocation_reason=None)
    builder = builder.responder_id(ocsp.OCSPResponderEncoding.HASH, responder).certificates([responder])
    if request:
        try:
            nonce = ocsp.load_der_ocsp_request(request).extensions.get_extension_for_class(x509.OCSPNonce)
            builder = builder.add_extension(nonce.value, critical=False)
        except x509.ExtensionNotFound:
            pass
    return builder.sign(key, hashes.SHA256()).public_bytes(serialization.Encoding.DER)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pki")
    parser.add_argument("cert")
    parser.add_argument("age", type=int)
    parser.add_argument("out")
    parser.add_argument("--next", type=int, default=None)
    parser.add_argument("--request", default=None)
    args = parser.parse_args()
    request = None
    if args.request:
        with open(args.request, "rb") as f:
            request = f.read()
    answer = make_answer(args.pki, args.cert, args.age, args.next, request)
    with open(args.out, "wb") as f:
        f.write(answer)


if __name__ == "__main__":
    main()
