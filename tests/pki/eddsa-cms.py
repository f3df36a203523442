#!/usr/bin/python3
"""EdDSA CMS signatures (RFC 8419) for the verification tests, made with python3 cryptography and
asn1crypto, each judged afterwards by hand from its bytes alone, and that verdict written down.

usage: eddsa-cms.py DIR PDF
       eddsa-cms.py sign DIR SIGNER CONTENT OUT   (a remote signer's answer: a detached CMS by
                                                   SIGNER of DIR, as the case of that name, over
                                                   the file CONTENT)
       eddsa-cms.py judge PDF                     (the check by hand of every signature of PDF,
                                                   one verdict a line)

DIR holds the keys and certificates of make-eddsa.sh; PDF is a document signed once with RSA by
another tool. Every case is written in three forms:

  NAME.p7s + NAME.txt   detached signature and the document it is checked against
  NAME.p7m              enveloping signature (the document inside)
  NAME.pdf              PDF with the case's signature appended as the second, an incremental update
                        (ETSI.CAdES.detached with signed attributes, adbe.pkcs7.detached without)

Cases (signing time 2026-03-01 12:00:00 UTC in the signed attributes):
  ed25519                 Ed25519, SHA-512, signed attributes (signingCertificateV2 among them)
  ed448                   Ed448, SHAKE256 of 512 bits
  ed448_sha512            Ed448 with SHA-512 as message digest (RFC 8419 forbids it)
  ed25519_sha256          Ed25519 with SHA-256 (RFC 8419 forbids it)
  ed25519_flipped         ed25519 with one bit of its signature value flipped
  ed25519_changed         ed25519, the document changed after signing (detached: another
                          document; enveloping: other carried content; PDF: a byte of its update)
  ed25519_noattrs         Ed25519 without signed attributes: the signature over the document
  ed448_noattrs           Ed448 without signed attributes
  ed25519_noattrs_changed ed25519_noattrs, the document changed after signing
  x25519                  signer certificate with an X25519 key (which cannot sign): a value that
                          no check can verify, over the right messageDigest
  x25519_changed          x25519, the document changed after signing
  rsa_unknown_digest      RSA signer whose digest algorithm is GOST R 34.11-2012 (256 bits),
                          which neither OpenSSL nor python computes

verdicts.txt: one line per signature, "FILE INDEX VERDICT" (INDEX the signature's place in a PDF,
0 for the others), VERDICT valid, invalid (it does not verify, the document changed, or RFC 8419
forbids its algorithms) or unsupported (no check can judge it). The verdicts come from judge()
below, which reads only the bytes written; each must also be the one the case was made to have.
"""
import binascii
import datetime
import hashlib
import os
import re
import subprocess
import sys

from asn1crypto import algos, cms, core, x509 as asn1x509
from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ed448, ed25519, padding, rsa, x25519
from cryptography.x509.oid import NameOID

DOCUMENT = "Vertrag Nr. 4712\r\nBetrag: 250 \u20ac\r\n".encode()
CHANGED = "Vertrag Nr. 4712\r\nBetrag: 950 \u20ac\r\n".encode()
SIGNING_TIME = datetime.datetime(2026, 3, 1, 12, 0, 0, tzinfo=datetime.timezone.utc)
GOST_256 = "1.2.643.7.1.1.2.2"
PLACEHOLDER = 8192  # bytes reserved in a PDF's /Contents

# name: (signer, digest, signed attributes, tamper, intended verdict)
CASES = [
    ("ed25519", "ed25519", "sha512", True, None, "valid"),
    ("ed448", "ed448", "shake256", True, None, "valid"),
    ("ed448_sha512", "ed448", "sha512", True, None, "invalid"),
    ("ed25519_sha256", "ed25519", "sha256", True, None, "invalid"),
    ("ed25519_flipped", "ed25519", "sha512", True, "signature", "invalid"),
    ("ed25519_changed", "ed25519", "sha512", True, "document", "invalid"),
    ("ed25519_noattrs", "ed25519", "sha512", False, None, "valid"),
    ("ed448_noattrs", "ed448", "shake256", False, None, "valid"),
    ("ed25519_noattrs_changed", "ed25519", "sha512", False, "document", "invalid"),
    ("x25519", "x25519", "sha512", True, None, "unsupported"),
    ("x25519_changed", "x25519", "sha512", True, "document", "invalid"),
    ("rsa_unknown_digest", "rsa", GOST_256, True, None, "unsupported"),
]


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        return bytes([tag, n]) + content
    octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets + content


def digest_of(oid, data):
    """The digest `oid` names over `data`; None for one python cannot compute."""
    if oid == "2.16.840.1.101.3.4.2.12":
        return hashlib.shake_256(data).digest(64)
    names = {"1.3.14.3.2.26": "sha1", "2.16.840.1.101.3.4.2.1": "sha256",
             "2.16.840.1.101.3.4.2.2": "sha384", "2.16.840.1.101.3.4.2.3": "sha512"}
    return hashlib.new(names[oid], data).digest() if oid in names else None


HASHES = {"2.16.840.1.101.3.4.2.1": hashes.SHA256, "2.16.840.1.101.3.4.2.2": hashes.SHA384,
          "2.16.840.1.101.3.4.2.3": hashes.SHA512, "1.3.14.3.2.26": hashes.SHA1}
ED25519, ED448 = "1.3.101.112", "1.3.101.113"
SHA512, SHAKE256 = "2.16.840.1.101.3.4.2.3", "2.16.840.1.101.3.4.2.12"


# ---- the check by hand: from the bytes alone


def signer_certificate(signed_data, sid):
    for choice in signed_data["certificates"] or []:
        if choice.name != "certificate":
            continue
        cert = choice.chosen
        if sid.name == "issuer_and_serial_number":
            if (cert.issuer == sid.chosen["issuer"] and
                    cert.serial_number == sid.chosen["serial_number"].native):
                return cert
        elif cert.key_identifier == sid.chosen.native:
            return cert
    return None


def judge_signer(signer, cert, content):
    if cert is None:
        return "invalid"
    digest_oid = signer["digest_algorithm"]["algorithm"].dotted
    signature_oid = signer["signature_algorithm"]["algorithm"].dotted
    signature = signer["signature"].native
    key_oid = cert.public_key["algorithm"]["algorithm"].dotted
    key_bytes = cert.public_key.dump()
    digest = digest_of(digest_oid, content)
    attributes = signer["signed_attrs"]
    if attributes.native is not None and len(attributes) > 0:
        digests = [a["values"][0].native for a in attributes if a["type"].native == "message_digest"]
        if len(digests) != 1:
            return "invalid"
        if digest is not None and digests[0] != digest:
            return "invalid"
        signed = b"\x31" + attributes.dump()[1:]
    else:
        signed = content
    if key_oid in (ED25519, ED448):
        if signature_oid != key_oid or digest_oid != (SHA512 if key_oid == ED25519 else SHAKE256):
            return "invalid"
        key = serialization.load_der_public_key(key_bytes)
        try:
            key.verify(signature, signed)
        except InvalidSignature:
            return "invalid"
        return "valid"
    if key_oid == "1.2.840.113549.1.1.1" and digest_oid in HASHES:
        key = serialization.load_der_public_key(key_bytes)
        try:
            key.verify(signature, signed, padding.PKCS1v15(), HASHES[digest_oid]())
        except InvalidSignature:
            return "invalid"
        return "valid"
    return "unsupported"


def judge(cms_der, content):
    signed_data = cms.ContentInfo.load(cms_der)["content"]
    carried = signed_data["encap_content_info"]["content"]
    if carried.native is not None:
        content = carried.native
    verdicts = [judge_signer(s, signer_certificate(signed_data, s["sid"]), content)
                for s in signed_data["signer_infos"]]
    if "invalid" in verdicts:
        return "invalid"
    return "unsupported" if "unsupported" in verdicts else "valid"


def pdf_signatures(data):
    """(byte ranges, CMS) of every signature of a PDF, in file order."""
    found = []
    for m in re.finditer(rb"/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]", data):
        a, b, c, d = map(int, m.groups())
        hexed = data[a + b:c].strip(b"<>")
        found.append((data[a:a + b] + data[c:c + d], binascii.unhexlify(hexed)))
    return found


# ---- making them


class Signer:
    def __init__(self, folder, name):
        self.pem = open(os.path.join(folder, name + ".pem"), "rb").read()
        self.cert = asn1x509.Certificate.load(x509.load_pem_x509_certificate(self.pem).public_bytes(
            serialization.Encoding.DER))
        path = os.path.join(folder, name + ".key")
        self.key = serialization.load_pem_private_key(open(path, "rb").read(), None) \
            if os.path.exists(path) else None

    def sign(self, data, digest_oid):
        if isinstance(self.key, (ed25519.Ed25519PrivateKey, ed448.Ed448PrivateKey)):
            return self.key.sign(data)
        if isinstance(self.key, rsa.RSAPrivateKey):
            if digest_oid in HASHES:
                return self.key.sign(data, padding.PKCS1v15(), HASHES[digest_oid]())
            return os.urandom(self.key.key_size // 8)  # no digest to sign with: a value of its size
        return os.urandom(64)  # a key that cannot sign

    def signature_oid(self):
        return self.cert.public_key["algorithm"]["algorithm"].dotted


def x25519_certificate(folder):
    """A certificate for an X25519 key by root-ed25519, dated as make-eddsa.sh dates its own."""
    ca_key = serialization.load_pem_private_key(open(os.path.join(folder, "root-ed25519.key"), "rb").read(), None)
    ca = x509.load_pem_x509_certificate(open(os.path.join(folder, "root-ed25519.pem"), "rb").read())
    key = x25519.X25519PrivateKey.generate()
    name = x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "EdDSA Test"),
                      x509.NameAttribute(NameOID.COMMON_NAME, "X25519 Holder")])
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(ca.subject)
            .public_key(key.public_key()).serial_number(0x4100)
            .not_valid_before(datetime.datetime(2025, 1, 1)).not_valid_after(datetime.datetime(2040, 1, 1))
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=False)
            .add_extension(x509.KeyUsage(True, True, False, False, False, False, False, False, False),
                           critical=True)
            .sign(ca_key, None))
    open(os.path.join(folder, "x25519.pem"), "wb").write(cert.public_bytes(serialization.Encoding.PEM))
    open(os.path.join(folder, "x25519.der"), "wb").write(cert.public_bytes(serialization.Encoding.DER))


def signing_certificate_v2(cert):
    # SigningCertificateV2 { certs SEQUENCE OF ESSCertIDv2 { certHash } }: SHA-256, the default
    return core.Any.load(tlv(0x30, tlv(0x30, tlv(0x30, tlv(0x04, hashlib.sha256(cert.dump()).digest())))))


def make_cms(signer, digest_oid, with_attributes, content, carried=None, flip=False):
    """A SignedData over `content`; `carried` (bytes) goes inside as the encapsulated content."""
    info = {
        "version": "v1",
        "sid": cms.SignerIdentifier({"issuer_and_serial_number": cms.IssuerAndSerialNumber({
            "issuer": signer.cert.issuer, "serial_number": signer.cert.serial_number})}),
        "digest_algorithm": algos.DigestAlgorithm({"algorithm": digest_oid}),
        "signature_algorithm": algos.SignedDigestAlgorithm({"algorithm": signer.signature_oid()}),
    }
    if with_attributes:
        md = digest_of(digest_oid, content)
        attributes = cms.CMSAttributes([
            cms.CMSAttribute({"type": "content_type", "values": ["data"]}),
            cms.CMSAttribute({"type": "signing_time", "values": [cms.Time({"utc_time": SIGNING_TIME})]}),
            cms.CMSAttribute({"type": "message_digest", "values": [md if md is not None else os.urandom(32)]}),
            cms.CMSAttribute({"type": "1.2.840.113549.1.9.16.2.47",
                              "values": [signing_certificate_v2(signer.cert)]}),
        ])
        info["signed_attrs"] = attributes
        to_sign = b"\x31" + attributes.dump()[1:]
    else:
        to_sign = content
    signature = bytearray(signer.sign(to_sign, digest_oid))
    if flip:
        signature[len(signature) // 2] ^= 0x01
    info["signature"] = bytes(signature)
    encapsulated = {"content_type": "data"}
    if carried is not None:
        encapsulated["content"] = carried
    signed_data = cms.SignedData({
        "version": "v1",
        "digest_algorithms": [algos.DigestAlgorithm({"algorithm": digest_oid})],
        "encap_content_info": encapsulated,
        "certificates": [cms.CertificateChoices({"certificate": signer.cert})],
        "signer_infos": [cms.SignerInfo(info)],
    })
    return cms.ContentInfo({"content_type": "signed_data", "content": signed_data}).dump()


def qpdf_xref(path):
    """object number -> offset of its newest definition, for objects outside object streams."""
    out = subprocess.run(["qpdf", "--show-xref", path], capture_output=True, check=True).stdout.decode()
    return {int(m.group(1)): int(m.group(2))
            for m in re.finditer(r"^(\d+)/\d+: uncompressed; offset = (\d+)", out, re.M)}


def object_body(data, offset):
    start = data.index(b"obj", offset) + 3
    return data[start:data.index(b"endobj", start)].strip()


def append_signature(pdf_path, sub_filter, make_contents, tamper):
    """PDF bytes with one more signature field: an incremental update with a classic
    cross-reference section; the AcroForm's /Fields gets the new field."""
    data = open(pdf_path, "rb").read()
    offsets = qpdf_xref(pdf_path)
    trailer = data[data.rindex(b"trailer"):]
    size = int(re.search(rb"/Size (\d+)", trailer).group(1))
    root = int(re.search(rb"/Root (\d+) 0 R", trailer).group(1))
    ident = re.search(rb"/ID\s*(\[[^\]]*\])", trailer, re.S)
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    catalog = object_body(data, offsets[root])
    acro = int(re.search(rb"/AcroForm\s+(\d+) 0 R", catalog).group(1))
    form = object_body(data, offsets[acro])
    value, field = size, size + 1
    form = re.sub(rb"/Fields\s*\[", b"/Fields [%d 0 R " % field, form, count=1)
    objects = [
        (value, b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + sub_filter +
         b" /M (D:20260301120000Z) /ByteRange [0 /********** /********** /**********] /Contents <" +
         b"0" * (2 * PLACEHOLDER) + b"> >>"),
        (field, b"<< /FT /Sig /T (EdSig) /V %d 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 >>" % value),
        (acro, form),
    ]
    out = bytearray(data if data.endswith(b"\n") else data + b"\n")
    placed = {}
    for num, body in objects:
        placed[num] = len(out)
        out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n"
    for num in sorted(placed):
        out += b"%d 1\n%010d 00000 n \n" % (num, placed[num])
    out += b"trailer\n<< /Size %d /Root %d 0 R /Prev %d" % (size + 2, root, prev)
    out += (b" /ID " + ident.group(1) if ident else b"") + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    start = out.rindex(b"/Contents <") + len(b"/Contents ")
    end = start + 2 * PLACEHOLDER + 2
    at = out.rindex(b"/ByteRange [0 /")
    old = out[at:out.index(b"]", at) + 1]
    out[at:at + len(old)] = (b"/ByteRange [0 %d %d %d]" % (start, end, len(out) - end)).ljust(len(old))
    contents = make_contents(bytes(out[:start] + out[end:]))
    hexed = binascii.hexlify(contents)
    assert len(hexed) <= 2 * PLACEHOLDER
    out[start + 1:start + 1 + len(hexed)] = hexed
    if tamper:
        at = out.rindex(b"/T (EdSig)")
        out[at + 4] ^= 0x01  # the field's name, inside the second range only
    return bytes(out)


def main(folder, pdf):
    x25519_certificate(folder)
    signers = {name: Signer(folder, name) for name in ("ed25519", "ed448", "rsa", "x25519")}
    verdicts = []

    def record(file, index, verdict, intended):
        if verdict != intended:
            sys.exit("%s signature %d: judged %s, made to be %s" % (file, index, verdict, intended))
        verdicts.append("%s %d %s" % (file, index, verdict))

    for name, signer_name, digest_name, attributes, tamper, intended in CASES:
        signer = signers[signer_name]
        digest = algos.DigestAlgorithmId(digest_name).dotted
        flip = tamper == "signature"
        changed = tamper == "document"
        path = lambda suffix: os.path.join(folder, name + suffix)  # noqa: E731

        detached = make_cms(signer, digest, attributes, DOCUMENT, flip=flip)
        document = CHANGED if changed else DOCUMENT
        open(path(".p7s"), "wb").write(detached)
        open(path(".txt"), "wb").write(document)
        record(name + ".p7s", 0, judge(detached, document), intended)

        enveloping = make_cms(signer, digest, attributes, DOCUMENT, carried=document, flip=flip)
        open(path(".p7m"), "wb").write(enveloping)
        record(name + ".p7m", 0, judge(enveloping, b""), intended)

        sub_filter = b"ETSI.CAdES.detached" if attributes else b"adbe.pkcs7.detached"
        signed = append_signature(pdf, sub_filter, lambda c: make_cms(signer, digest, attributes, c, flip=flip),
                                  changed)
        open(path(".pdf"), "wb").write(signed)
        found = pdf_signatures(signed)
        assert len(found) == 2
        record(name + ".pdf", 0, judge(found[0][1], found[0][0]), "valid")
        record(name + ".pdf", 1, judge(found[1][1], found[1][0]), intended)

    open(os.path.join(folder, "data.txt"), "wb").write(DOCUMENT)
    open(os.path.join(folder, "verdicts.txt"), "w").write("\n".join(verdicts) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "sign":
        folder, name, content, out = sys.argv[2:6]
        digest = algos.DigestAlgorithmId("shake256" if name == "ed448" else "sha512").dotted
        open(out, "wb").write(make_cms(Signer(folder, name), digest, True, open(content, "rb").read()))
    elif sys.argv[1] == "judge":
        for content, signature in pdf_signatures(open(sys.argv[2], "rb").read()):
            print(judge(signature, content))
    else:
        main(sys.argv[1], sys.argv[2])
