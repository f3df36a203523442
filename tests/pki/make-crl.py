#!/usr/bin/env python3
"""Writes one CRL (DER) made with python cryptography, independent of the library.

usage: make-crl.py OUT --issuer CERT.pem --key KEY.pem --last EPOCH --next EPOCH
                   [--revoke SERIAL:EPOCH]... [--delta BASE] [--number N] [--pem]
                   [--count N --first SERIAL] [--copies N]

The issuer name is taken from CERT.pem and the CRL is signed with KEY.pem, which need not be the
key of CERT.pem: a CRL in a CA's name signed by another key is how a forged CRL looks.
--revoke lists a serial number (decimal or 0x-hex) revoked at EPOCH. --delta BASE makes a delta
CRL (a critical delta CRL indicator naming BASE). --count N lists N further serial numbers from
--first on, revoked at --last: the bulk CRLs of the benchmarks, whose entries are written here
as DER directly (cryptography's builder takes minutes for a million entries). --copies N makes OUT
a folder of N CRLs of the issuer, 00000.crl to N-1, each --last minus its number in minutes (so
00000.crl is the newest) with CRL number N minus its number: a folder of one issuer's CRLs.
"""

import argparse
import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa


def when(epoch):
    return datetime.datetime.fromtimestamp(int(epoch), tz=datetime.timezone.utc)


def der_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, content):
    return bytes([tag]) + der_length(len(content)) + content


def der_integer(value):
    return tlv(0x02, value.to_bytes(value.bit_length() // 8 + 1, "big", signed=True))


def der_time(moment):
    if 1950 <= moment.year < 2050:
        return tlv(0x17, moment.strftime("%y%m%d%H%M%SZ").encode())
    return tlv(0x18, moment.strftime("%Y%m%d%H%M%SZ").encode())


def with_bulk(crl_der, entries, key, algorithm):
    """The CRL with `entries` (the DER of revokedCertificate elements, one after the other) added
    and signed again."""

    def split(data):
        # (tag, header length, content length) of the element at the start of data
        tag, first = data[0], data[1]
        if first < 0x80:
            return tag, 2, first
        n = first & 0x7F
        return tag, 2 + n, int.from_bytes(data[2 : 2 + n], "big")

    _, head, _ = split(crl_der)
    tbs_start = head
    _, tbs_head, tbs_len = split(crl_der[tbs_start:])
    tbs = crl_der[tbs_start : tbs_start + tbs_head + tbs_len]
    algorithm_der = crl_der[tbs_start + tbs_head + tbs_len :]
    _, alg_head, alg_len = split(algorithm_der)
    algorithm_der = algorithm_der[: alg_head + alg_len]
    fields = []
    rest = tbs[tbs_head:]
    while rest:
        _, h, n = split(rest)
        fields.append(rest[: h + n])
        rest = rest[h + n :]
    # version, signature, issuer, thisUpdate, [nextUpdate], [revoked], [extensions]: the
    # entries go after the last time
    times = [i for i, f in enumerate(fields) if f[0] in (0x17, 0x18)]
    after_times = times[-1] + 1
    existing = b""
    if after_times < len(fields) and fields[after_times][0] == 0x30:
        _, h, _ = split(fields[after_times])
        existing = fields[after_times][h:]
        del fields[after_times]
    fields.insert(after_times, tlv(0x30, existing + bytes(entries)))
    new_tbs = tlv(0x30, b"".join(fields))
    if isinstance(key, rsa.RSAPrivateKey):
        from cryptography.hazmat.primitives.asymmetric import padding

        signature = key.sign(new_tbs, padding.PKCS1v15(), algorithm)
    else:
        signature = key.sign(new_tbs, ec.ECDSA(algorithm))
    return tlv(0x30, new_tbs + algorithm_der + tlv(0x03, b"\x00" + signature))


def make(args, issuer, key, last, number):
    builder = (
        x509.CertificateRevocationListBuilder()
        .issuer_name(issuer.subject)
        .last_update(when(last))
        .next_update(when(args.next))
        .add_extension(x509.CRLNumber(number), critical=False)
    )
    if args.delta is not None:
        builder = builder.add_extension(x509.DeltaCRLIndicator(args.delta), critical=True)
    for item in args.revoke:
        serial, at = item.split(":")
        entry = (
            x509.RevokedCertificateBuilder().serial_number(int(serial, 0)).revocation_date(when(at)).build()
        )
        builder = builder.add_revoked_certificate(entry)
    algorithm = hashes.SHA256()
    crl = builder.sign(private_key=key, algorithm=algorithm)
    der = crl.public_bytes(serialization.Encoding.DER)
    if args.count:
        first = int(args.first, 0)
        date = der_time(when(last))
        entries = bytearray()
        for i in range(args.count):
            entries += tlv(0x30, der_integer(first + i) + date)
        der = with_bulk(der, entries, key, algorithm)
    return der


def write(path, der, pem=False):
    if pem:
        import base64

        body = base64.encodebytes(der).decode().replace("\n", "")
        lines = [body[i : i + 64] for i in range(0, len(body), 64)]
        data = ("-----BEGIN X509 CRL-----\n" + "\n".join(lines) + "\n-----END X509 CRL-----\n").encode()
    else:
        data = der
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--issuer", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--last", required=True)
    parser.add_argument("--next", required=True)
    parser.add_argument("--revoke", action="append", default=[])
    parser.add_argument("--delta", type=int)
    parser.add_argument("--number", type=int, default=1)
    parser.add_argument("--pem", action="store_true")
    parser.add_argument("--count", type=int, default=0)
    parser.add_argument("--first", default="0x100000")
    parser.add_argument("--copies", type=int, default=0)
    args = parser.parse_args()

    with open(args.issuer, "rb") as f:
        issuer = x509.load_pem_x509_certificate(f.read())
    with open(args.key, "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)

    if args.copies:
        os.makedirs(args.out, exist_ok=True)
        for i in range(args.copies):
            write(
                os.path.join(args.out, "%05d.crl" % i),
                make(args, issuer, key, int(args.last) - 60 * i, args.copies - i),
            )
    else:
        write(args.out, make(args, issuer, key, int(args.last), args.number), args.pem)


if __name__ == "__main__":
    sys.exit(main())
