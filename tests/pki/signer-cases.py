#!/usr/bin/python3
"""Edits a DER CMS SignedData made by `openssl cms -sign` into signer cases openssl cannot make,
and moves CMS blobs in and out of a signed PDF.

usage:
  signer-cases.py ess IN OUT KEY VARIANT [OTHER.der]
      replaces signer 0's signingCertificate(V2) attributes and signs its signed attributes again
      with KEY (SHA-256, PKCS#1 v1.5). VARIANT:
        v2-other-hash    signingCertificateV2 whose one ESSCertIDv2 holds OTHER's SHA-256
        v2-other-serial  signingCertificateV2 with the signer's SHA-256 and an issuerSerial naming
                         the signer's issuer with another serial
        v1-other         signingCertificate whose one ESSCertID holds OTHER's SHA-1
        unparsable       signingCertificateV2 whose value is SEQUENCE { INTEGER 5 }
        v2-signer-and-other  signingCertificateV2 naming the signer, then OTHER (a path certificate)
  signer-cases.py twin IN OUT SIGNER.der ATTACKER.key ATTACKER.der ORDER
      signs signer 0's signed attributes again with ATTACKER.key and puts ATTACKER.der (a
      certificate that matches signer 0's identifier, made by the caller) into the set, before
      SIGNER.der (ORDER "attacker-first") or after it ("signer-first")
  signer-cases.py extra-digest IN OUT
      adds SHA3-256 to the digestAlgorithms set (unsigned), a digest no signer uses: it changes no
      signer's verdict
  signer-cases.py pdf-ranges PDF OUT
      writes the bytes the first signature's /ByteRange covers
  signer-cases.py pdf-put PDF CMS OUT
      writes the PDF with the first signature's /Contents replaced by CMS, padded with zeros to
      the same hex length (fails when it does not fit)
"""
import hashlib
import importlib.util
import os
import re
import sys

_spec = importlib.util.spec_from_file_location(
    "cms_edit", os.path.join(os.path.dirname(os.path.abspath(__file__)), "cms-edit.py"))
cms_edit = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(cms_edit)
tlv, parse, children, sign = cms_edit.tlv, cms_edit.parse, cms_edit.children, cms_edit.sign

OID_SIGNING_CERT = bytes.fromhex("060b2a864886f70d010910020c")     # 1.2.840.113549.1.9.16.2.12
OID_SIGNING_CERT_V2 = bytes.fromhex("060b2a864886f70d010910022f")  # 1.2.840.113549.1.9.16.2.47
SHA3_256 = tlv(0x30, bytes.fromhex("0609608648016503040208"))      # 2.16.840.1.101.3.4.2.8


def signed_data(data):
    ci = children(data)
    return ci, children(children(ci[1])[0])


def joined(ci, sd):
    return tlv(0x30, ci[0] + tlv(0xA0, tlv(0x30, b"".join(sd))))


def cert_fields(der):
    """(issuer Name DER, serial INTEGER DER) of a certificate."""
    fields = children(children(der)[0])
    k = 1 if fields[0][0] == 0xA0 else 0  # [0] version
    return fields[k + 2], fields[k]


def issuer_serial(cert, serial=None):
    issuer, own = cert_fields(cert)
    return tlv(0x30, tlv(0x30, tlv(0xA4, issuer)) + (serial or own))


def resign(sd, key, edit):
    """Applies edit(list of attribute DERs) to signer 0's signed attributes and signs again."""
    infos = children(sd[-1])
    si = children(infos[0])
    at = next(k for k, e in enumerate(si) if e[0] == 0xA0)
    attrs = edit(children(si[at]))
    attrs.sort()  # DER orders a SET OF by encoding; verifiers sign over that order
    body = b"".join(attrs)
    si[at] = tlv(0xA0, body)
    sig_at = next(k for k, e in enumerate(si) if k > at and e[0] == 0x04)
    si[sig_at] = tlv(0x04, sign(tlv(0x31, body), key))
    infos[0] = tlv(0x30, b"".join(si))
    sd[-1] = tlv(0x31, b"".join(infos))


def signer_cert(sd):
    """The certificate of the set whose issuer and serial signer 0 names (issuerAndSerialNumber)."""
    sid = children(children(sd[-1])[0])[1]
    for cert in children(next(e for e in sd if e[0] == 0xA0)):
        if cert[0] == 0x30 and tlv(0x30, b"".join(cert_fields(cert))) == sid:
            return cert
    sys.exit("signer 0's certificate is not in the set")


def ess(src, dst, key, variant, other=None):
    ci, sd = signed_data(open(src, "rb").read())
    mine = signer_cert(sd)
    other_der = open(other, "rb").read() if other else None
    if variant == "v2-other-hash":
        value = tlv(0x30, tlv(0x30, tlv(0x30, tlv(0x04, hashlib.sha256(other_der).digest()))))
        oid = OID_SIGNING_CERT_V2
    elif variant == "v2-other-serial":
        _, serial = cert_fields(mine)
        content = serial[2:]  # short form: serials are at most 20 octets
        value_serial = tlv(0x02, (int.from_bytes(content, "big") + 1).to_bytes(len(content), "big"))
        cert_id = tlv(0x04, hashlib.sha256(mine).digest()) + issuer_serial(mine, value_serial)
        value = tlv(0x30, tlv(0x30, tlv(0x30, cert_id)))
        oid = OID_SIGNING_CERT_V2
    elif variant == "v1-other":
        value = tlv(0x30, tlv(0x30, tlv(0x30, tlv(0x04, hashlib.sha1(other_der).digest()))))
        oid = OID_SIGNING_CERT
    elif variant == "unparsable":
        value = tlv(0x30, tlv(0x02, b"\x05"))
        oid = OID_SIGNING_CERT_V2
    elif variant == "v2-signer-and-other":
        ids = tlv(0x30, tlv(0x04, hashlib.sha256(mine).digest())) + \
            tlv(0x30, tlv(0x04, hashlib.sha256(other_der).digest()))
        value = tlv(0x30, tlv(0x30, ids))
        oid = OID_SIGNING_CERT_V2
    else:
        sys.exit("unknown variant " + variant)

    def edit(attrs):
        kept = [a for a in attrs if children(a)[0] not in (OID_SIGNING_CERT, OID_SIGNING_CERT_V2)]
        return kept + [tlv(0x30, oid + tlv(0x31, value))]

    resign(sd, key, edit)
    open(dst, "wb").write(joined(ci, sd))


def twin(src, dst, signer, key, attacker, order):
    ci, sd = signed_data(open(src, "rb").read())
    resign(sd, key, lambda attrs: attrs)
    mine = open(signer, "rb").read()
    theirs = open(attacker, "rb").read()
    k = next(k for k, e in enumerate(sd) if e[0] == 0xA0)
    rest = [c for c in children(sd[k]) if c != mine]
    ordered = [theirs, mine] if order == "attacker-first" else [mine, theirs]
    sd[k] = tlv(0xA0, b"".join(ordered + rest))
    open(dst, "wb").write(joined(ci, sd))


def extra_digest(src, dst):
    ci, sd = signed_data(open(src, "rb").read())
    sd[1] = tlv(0x31, b"".join(children(sd[1]) + [SHA3_256]))
    open(dst, "wb").write(joined(ci, sd))


def first_signature(pdf):
    m = re.search(rb"/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]", pdf)
    if not m:
        sys.exit("no /ByteRange")
    return [int(x) for x in m.groups()]


def pdf_ranges(src, dst):
    pdf = open(src, "rb").read()
    a, b, c, d = first_signature(pdf)
    open(dst, "wb").write(pdf[a:a + b] + pdf[c:c + d])


def pdf_put(src, cms, dst):
    pdf = bytearray(open(src, "rb").read())
    _, b, c, _ = first_signature(pdf)
    if pdf[b:b + 1] != b"<" or pdf[c - 1:c] != b">":
        sys.exit("the gap is no hex string")
    width = c - b - 2
    hexed = open(cms, "rb").read().hex().encode()
    if len(hexed) > width:
        sys.exit("the CMS does not fit")
    pdf[b + 1:c - 1] = hexed + b"0" * (width - len(hexed))
    open(dst, "wb").write(bytes(pdf))


def main(argv):
    command, args = argv[1], argv[2:]
    {"ess": ess, "twin": twin, "extra-digest": extra_digest, "pdf-ranges": pdf_ranges, "pdf-put": pdf_put}[command](*args)


if __name__ == "__main__":
    main(sys.argv)
