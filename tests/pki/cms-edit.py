#!/usr/bin/python3
"""Edits a DER CMS SignedData made by `openssl cms -sign`, for test inputs openssl cannot make.

usage: cms-edit.py IN OUT [--version N] [--add-cert DER] [--add-attr-cert DER] [--add-crl DER]
                          [--signer-attr-cert DER --key PEM] [--ess-cert DER --key PEM]

  --version N          writes N as the SignedData version (the version is not signed)
  --add-cert DER       appends an X.509 certificate to the certificate set
  --add-attr-cert DER  appends an attribute certificate to the set as its [2] (v2AttrCert) choice
  --add-crl DER        appends a CRL to the CRL set (made when missing)
  --signer-attr-cert   adds to signer 0 the signed attribute id-aa-ets-signerAttr holding the
                       attribute certificate as certifiedAttributes [1], and signs the signed
                       attributes again with the RSA key (SHA-256, PKCS#1 v1.5)
  --ess-cert           replaces signer 0's signing-certificate attribute (ESSCertID or
                       ESSCertIDv2) by a signingCertificateV2 naming that certificate (SHA-256
                       hash, no issuerSerial), and signs the signed attributes again as above

Only definite lengths are read (openssl writes DER). Options may repeat; they apply in order.
"""
import hashlib
import subprocess
import sys
import tempfile


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + head + content


def parse(buf, off=0):
    """(tag, content start, end) of the element at off."""
    tag = buf[off]
    n = buf[off + 1]
    pos = off + 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(buf[pos:pos + k], "big")
        pos += k
    return tag, pos, pos + n


def children(buf):
    """The elements inside the content of one element, as bytes."""
    _, start, end = parse(buf)
    out, pos = [], start
    while pos < end:
        _, _, stop = parse(buf, pos)
        out.append(buf[pos:stop])
        pos = stop
    return out


def tag_of(elem):
    return elem[0]


def sign(data, key):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        return subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, f.name],
                              check=True, capture_output=True).stdout


def main(argv):
    src, dst, opts = argv[1], argv[2], argv[3:]
    data = open(src, "rb").read()
    ci = children(data)                      # contentType, [0]
    sd = children(children(ci[1])[0])        # the SignedData's elements
    i = 0
    while i < len(opts):
        opt = opts[i]
        arg = opts[i + 1]
        i += 2
        if opt == "--version":
            sd[0] = tlv(0x02, int(arg).to_bytes(1, "big"))
            continue
        if opt in ("--signer-attr-cert", "--ess-cert"):
            key = opts[i + 1]
            i += 2
            infos = children(sd[-1])
            si = children(infos[0])
            at = next(k for k, e in enumerate(si) if tag_of(e) == 0xA0)
            attrs = children(si[at])
            item = open(arg, "rb").read()
            if opt == "--signer-attr-cert":
                oid = bytes.fromhex("060b2a864886f70d0109100212")  # 1.2.840.113549.1.9.16.2.18
                attrs.append(tlv(0x30, oid + tlv(0x31, tlv(0x30, tlv(0xA1, item)))))
            else:
                v1 = bytes.fromhex("060b2a864886f70d010910020c")  # 1.2.840.113549.1.9.16.2.12
                v2 = bytes.fromhex("060b2a864886f70d010910022f")  # 1.2.840.113549.1.9.16.2.47
                attrs = [a for a in attrs if children(a)[0] not in (v1, v2)]
                cert_id = tlv(0x30, tlv(0x04, hashlib.sha256(item).digest()))  # sha256 is the default
                attrs.append(tlv(0x30, v2 + tlv(0x31, tlv(0x30, tlv(0x30, cert_id)))))
            attrs.sort()  # DER orders a SET OF by encoding; verifiers sign over that order
            body = b"".join(attrs)
            si[at] = tlv(0xA0, body)
            sig_at = next(k for k, e in enumerate(si) if k > at and tag_of(e) == 0x04)
            si[sig_at] = tlv(0x04, sign(tlv(0x31, body), key))
            infos[0] = tlv(0x30, b"".join(si))
            sd[-1] = tlv(0x31, b"".join(infos))
            continue
        item = open(arg, "rb").read()
        if opt == "--add-cert" or opt == "--add-attr-cert":
            if opt == "--add-attr-cert":
                item = bytes([0xA2]) + item[1:]
            k = next((k for k, e in enumerate(sd) if tag_of(e) == 0xA0), None)
            if k is None:
                sd.insert(3, tlv(0xA0, item))
            else:
                sd[k] = tlv(0xA0, b"".join(children(sd[k]) + [item]))
        elif opt == "--add-crl":
            k = next((k for k, e in enumerate(sd) if tag_of(e) == 0xA1), None)
            if k is None:
                k = next(k for k, e in enumerate(sd) if k >= 3 and tag_of(e) == 0x31)
                sd.insert(k, tlv(0xA1, item))
            else:
                sd[k] = tlv(0xA1, b"".join(children(sd[k]) + [item]))
        else:
            sys.exit("unknown option " + opt)
    out = tlv(0x30, ci[0] + tlv(0xA0, tlv(0x30, b"".join(sd))))
    open(dst, "wb").write(out)


if __name__ == "__main__":
    main(sys.argv)
