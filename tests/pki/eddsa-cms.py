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

Cases (signing time 2026-03-01 12:00:00 UTC in the signed attributes, up to a minute later for a
forged signature that holds for one message in eight):
  ed25519                 Ed25519, SHA-512, signed attributes (signingCertificateV2 among them)
  ed448                   Ed448, SHAKE256 of 512 bits (id-shake256)
  ed448_shake256_len      Ed448 under id-shake256-len with the parameter 512, as RFC 8419 names it
  ed448_shake256_len_256  Ed448 under id-shake256-len of 256 bits (RFC 8419 forbids it)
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
  rsa_unsorted_signed_der       RSA, SHA-256, signed attributes stored against DER order, signed
                                over their DER (RFC 5652 5.4)
  rsa_unsorted_signed_stored    the same, signed over the attributes as stored
  ed25519_unsorted_signed_der     Ed25519 alike
  ed25519_unsorted_signed_stored
  ed25519_identity_key    a certificate (by root-ed25519) for the identity point as Ed25519 key, and
                          the constant signature (R the identity, S zero) that OpenSSL takes over
                          any message
  ed25519_identity_p1_key the identity encoded with y = p + 1, the same signature
  ed25519_order8_key      a key of order 8: the constant signature over the first signing time at
                          which OpenSSL takes it
  ed448_order4_key        the all-zero Ed448 key (order 4, by root-ed448) and the all-zero signature
  ed25519_identity_key_noattrs  the identity key without signed attributes
  ed25519_small_r         the ed25519 key's own signature whose R is the identity (S = k a), which the
                          equation holds for and a strict verifier refuses
Every forged signature is one python's cryptography (OpenSSL, no strict rules) verifies; the check
by hand refuses it as libsodium's strict verification does (edwards.py).

Signatures of two signers (both with signed attributes), in the same three forms:
  mixed_ed25519_rsa_sha224          Ed25519 and an RSA signer with SHA-224, both sound
  mixed_ed25519_rsa_sha224_flipped  the same, the RSA signature's bit flipped
  mixed_ed25519_flipped_gost        Ed25519 with its signature's bit flipped, and the GOST RSA signer
  mixed_ed25519_gost                Ed25519 sound, and the GOST RSA signer
  mixed_ec_noattrs_rsa_unsorted_der an ECDSA signer without signed attributes (which only
                                    OpenSSL's CMS_verify judges) and rsa_unsorted_signed_der's signer

Timestamp tokens (TSTInfo of genTime 2026-03-01 12:00:00Z in a SignedData, signed attributes with
signingCertificateV2), each as NAME.tsr (a granted TimeStampResp whose imprint is the SHA-256 of
NAME.txt) and NAME.pdf (a document timestamp appended as the second signature, its imprint over its
byte ranges):
  ts_ed25519          by ed25519-tsa (made by make-eddsa.sh)
  ts_ed25519_flipped  the same, one bit of its signature flipped
  ts_x25519           by x25519-tsa: an X25519 key with timeStamping, which no check can verify
  ts_x25519_changed   the same, the document changed after stamping
  ts_x25519_noeku     by x25519 (no extended key usage at all)
  ts_ed25519_identity by ed25519-identity-tsa, a TSA certificate for the identity key, and the
                      constant signature
tokens.txt: "FILE SIGNATURE IMPRINT RULE": the token's signature by hand (valid, invalid,
unsupported), whether its imprint is the document's (same, other), and the authority rule by hand
over the token alone (valid, invalid, not_authority, not_valid, untrusted, unsupported: the first
of ESS and signature, extended key usage, validity at genTime, a chain to root-ed25519 that fails,
else unsupported when the signature cannot be judged).

De-Mail messages (CRLF, message type Versandbestaetigung, Date 2026-03-01; the hashes and the
signed line by demail_message.py), NAME.eml, whose X-De-Mail-Signature is a detached CMS with
signed attributes over the canonical integrity line:
  demail_ed25519          by ed25519
  demail_ed25519_flipped  the same, one bit of its signature flipped
  demail_x25519           by x25519
  demail_ed25519_identity by ed25519-identity, the constant signature

weak-keys.txt: "FILE CODE" for certificates weak-*.der by root-ed25519 and root-ed448 of every point
of small order of both curves in each of its encodings, of non-canonical encodings and of sound
keys; CODE what certfields.h's CERT_getPkWeakness answers as the arithmetic of edwards.py finds it
(0 sound, 1 small order, 2 not canonical).

verdicts.txt: one line per signature (the De-Mail messages' too), "FILE INDEX VERDICT" (INDEX the signature's place in a PDF,
0 for the others), VERDICT valid, invalid (it does not verify, the document changed, or RFC 8419
forbids its algorithms) or unsupported (no check can judge it). The verdicts come from judge()
below, which reads only the bytes written; each must also be the one the case was made to have.
"""
import base64
import binascii
import datetime
import hashlib
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demail_message import fold, integrity_value, relaxed  # noqa: E402
from edwards import ED448 as CURVE448, ED25519 as CURVE25519, ed25519_signature_with_identity_r  # noqa: E402

from asn1crypto import algos, cms, core, tsp, x509 as asn1x509
from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed448, ed25519, padding, rsa, x25519
from cryptography.x509.oid import NameOID

DOCUMENT = "Vertrag Nr. 4712\r\nBetrag: 250 \u20ac\r\n".encode()
CHANGED = "Vertrag Nr. 4712\r\nBetrag: 950 \u20ac\r\n".encode()
SIGNING_TIME = datetime.datetime(2026, 3, 1, 12, 0, 0, tzinfo=datetime.timezone.utc)
GOST_256 = "1.2.643.7.1.1.2.2"
PLACEHOLDER = 8192  # bytes reserved in a PDF's /Contents

# name: (signer, digest, signed attributes, variant, intended verdict); variant "signature" flips a
# bit of the signature, "document" changes the document, "unsorted_der" and "unsorted_stored" store
# the signed attributes against DER order and sign them in DER order or as stored
CASES = [
    ("ed25519", "ed25519", "sha512", True, None, "valid"),
    ("ed448", "ed448", "shake256", True, None, "valid"),
    ("ed448_shake256_len", "ed448", "shake256_len", True, None, "valid"),
    ("ed448_shake256_len_256", "ed448", "shake256_len_256", True, None, "invalid"),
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
    ("rsa_unsorted_signed_der", "rsa", "sha256", True, "unsorted_der", "valid"),
    ("rsa_unsorted_signed_stored", "rsa", "sha256", True, "unsorted_stored", "valid"),
    ("ed25519_unsorted_signed_der", "ed25519", "sha512", True, "unsorted_der", "valid"),
    ("ed25519_unsorted_signed_stored", "ed25519", "sha512", True, "unsorted_stored", "valid"),
    ("ed25519_identity_key", "ed25519-identity", "sha512", True, None, "invalid"),
    ("ed25519_identity_p1_key", "ed25519-identity-p1", "sha512", True, None, "invalid"),
    ("ed25519_order8_key", "ed25519-order8", "sha512", True, None, "invalid"),
    ("ed448_order4_key", "ed448-order4", "shake256", True, None, "invalid"),
    ("ed25519_identity_key_noattrs", "ed25519-identity", "sha512", False, None, "invalid"),
    ("ed25519_small_r", "ed25519-small-r", "sha512", True, None, "invalid"),
]

# Certificates of keys no private key belongs to: name (CN), issuer, key bytes (as edwards.py
# encodes the point), timestamping
WEAK_SIGNERS = [
    ("ed25519-identity", "Ed25519 Identity", "root-ed25519", CURVE25519.encode(CURVE25519.identity), False),
    ("ed25519-identity-p1", "Ed25519 Identity p+1", "root-ed25519", (CURVE25519.p + 1).to_bytes(32, "little"), False),
    ("ed25519-order8", "Ed25519 Order 8", "root-ed25519",
     min(CURVE25519.encode(P) for P in CURVE25519.torsion() if CURVE25519.mul(4, P) != CURVE25519.identity), False),
    ("ed448-order4", "Ed448 Order 4", "root-ed448", bytes(57), False),
    ("ed25519-identity-tsa", "Ed25519 Identity TSA", "root-ed25519", CURVE25519.encode(CURVE25519.identity), True),
]

# name: ([(signer, digest, flipped[, signed attributes, variant])], intended verdict); the document
# unchanged
MIXED = [
    ("mixed_ed25519_rsa_sha224", [("ed25519", "sha512", False), ("rsa", "sha224", False)], "valid"),
    ("mixed_ed25519_rsa_sha224_flipped", [("ed25519", "sha512", False), ("rsa", "sha224", True)], "invalid"),
    ("mixed_ed25519_flipped_gost", [("ed25519", "sha512", True), ("rsa", GOST_256, False)], "invalid"),
    ("mixed_ed25519_gost", [("ed25519", "sha512", False), ("rsa", GOST_256, False)], "unsupported"),
    ("mixed_ec_noattrs_rsa_unsorted_der",
     [("ec", "sha256", False, False, None), ("rsa", "sha256", False, True, "unsorted_der")], "valid"),
]

# name: (signer, flipped, document changed, (signature, imprint, rule) intended)
TOKENS = [
    ("ts_ed25519", "ed25519-tsa", False, False, ("valid", "same", "valid")),
    ("ts_ed25519_flipped", "ed25519-tsa", True, False, ("invalid", "same", "invalid")),
    ("ts_x25519", "x25519-tsa", False, False, ("unsupported", "same", "unsupported")),
    ("ts_x25519_changed", "x25519-tsa", False, True, ("unsupported", "other", "unsupported")),
    ("ts_x25519_noeku", "x25519", False, False, ("unsupported", "same", "not_authority")),
    ("ts_ed25519_identity", "ed25519-identity-tsa", False, False, ("invalid", "same", "invalid")),
]

# name: (signer, flipped, intended verdict)
DEMAILS = [
    ("demail_ed25519", "ed25519", False, "valid"),
    ("demail_ed25519_flipped", "ed25519", True, "invalid"),
    ("demail_x25519", "x25519", False, "unsupported"),
    ("demail_ed25519_identity", "ed25519-identity", False, "invalid"),
]
DEMAIL_DATE = "Sun, 1 Mar 2026 12:00:00 +0000"


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        return bytes([tag, n]) + content
    octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets + content


# A digest is named by its dotted OID, id-shake256-len by "OID:bits" with its parameter.
SHAKE256_LEN = "2.16.840.1.101.3.4.2.18"


def digest_spec(name):
    lengths = {"shake256_len": 512, "shake256_len_256": 256}
    if name in lengths:
        return "%s:%d" % (SHAKE256_LEN, lengths[name])
    return algos.DigestAlgorithmId(name).dotted


def digest_algorithm(name):
    oid, _, bits = name.partition(":")
    if bits:
        return algos.DigestAlgorithm({"algorithm": oid, "parameters": core.Integer(int(bits))})
    return algos.DigestAlgorithm({"algorithm": oid})


def name_of(algorithm):
    """The name ("oid" or "oid:bits") of a DigestAlgorithm read from a file."""
    oid = algorithm["algorithm"].dotted
    bits = algorithm["parameters"].native if oid == SHAKE256_LEN else None
    return "%s:%s" % (oid, bits) if bits is not None else oid


def digest_of(oid, data):
    """The digest `oid` (such a name) names over `data`; None for one python cannot compute."""
    if oid == "2.16.840.1.101.3.4.2.12":
        return hashlib.shake_256(data).digest(64)
    if oid.startswith(SHAKE256_LEN + ":"):
        bits = int(oid.partition(":")[2])
        return hashlib.shake_256(data).digest(bits // 8) if bits > 0 and bits % 8 == 0 else None
    names = {"1.3.14.3.2.26": "sha1", "2.16.840.1.101.3.4.2.4": "sha224", "2.16.840.1.101.3.4.2.1": "sha256",
             "2.16.840.1.101.3.4.2.2": "sha384", "2.16.840.1.101.3.4.2.3": "sha512"}
    return hashlib.new(names[oid], data).digest() if oid in names else None


HASHES = {"2.16.840.1.101.3.4.2.4": hashes.SHA224, "2.16.840.1.101.3.4.2.1": hashes.SHA256,
          "2.16.840.1.101.3.4.2.2": hashes.SHA384, "2.16.840.1.101.3.4.2.3": hashes.SHA512,
          "1.3.14.3.2.26": hashes.SHA1}
ED25519, ED448 = "1.3.101.112", "1.3.101.113"
SHA512, SHAKE256 = "2.16.840.1.101.3.4.2.3", "2.16.840.1.101.3.4.2.12"
EC_KEY = "1.2.840.10045.2.1"
# What RFC 8419 pairs with each key: SHA-512 for Ed25519; SHAKE256 of 512 bits for Ed448, under
# id-shake256-len (its own name) or id-shake256 (whose output in CMS is 512 bits, RFC 8702)
EDDSA_DIGESTS = {ED25519: [SHA512], ED448: [SHAKE256, SHAKE256_LEN + ":512"]}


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


def signed_candidates(attributes):
    """The bytes signed attributes may be signed over: their DER (RFC 5652 5.4: the SET OF sorted by
    the encodings of its elements; each attribute here holds one value, so its own encoding is DER
    as stored), and the attributes as stored, where that differs."""
    stored = b"\x31" + attributes.dump()[1:]
    elements = [a.dump() for a in attributes]
    longest = max(len(e) for e in elements)
    der = tlv(0x31, b"".join(sorted(elements, key=lambda e: e.ljust(longest, b"\0"))))
    return [der] if der == stored else [der, stored]


def judge_signer(signer, cert, content):
    if cert is None:
        return "invalid"
    attributes = signer["signed_attrs"]
    # Before anything reads their values: asn1crypto sorts a SET OF it has parsed when it dumps it.
    candidates = signed_candidates(attributes) if len(attributes.contents or b"") > 0 else [content]
    digest_oid = name_of(signer["digest_algorithm"])
    signature_oid = signer["signature_algorithm"]["algorithm"].dotted
    signature = signer["signature"].native
    key_oid = cert.public_key["algorithm"]["algorithm"].dotted
    key_bytes = cert.public_key.dump()
    digest = digest_of(digest_oid, content)
    if attributes.native is not None and len(attributes) > 0:
        digests = [a["values"][0].native for a in attributes if a["type"].native == "message_digest"]
        if len(digests) != 1:
            return "invalid"
        if digest is not None and digests[0] != digest:
            return "invalid"
    if key_oid in (ED25519, ED448):
        if signature_oid != key_oid or digest_oid not in EDDSA_DIGESTS[key_oid]:
            return "invalid"
        curve = CURVE25519 if key_oid == ED25519 else CURVE448
        if curve.strict_refuses(cert.public_key["public_key"].native, signature):
            return "invalid"
        key = serialization.load_der_public_key(key_bytes)
        verify = lambda signed: key.verify(signature, signed)  # noqa: E731
    elif key_oid == "1.2.840.113549.1.1.1" and digest_oid in HASHES:
        key = serialization.load_der_public_key(key_bytes)
        verify = lambda signed: key.verify(signature, signed, padding.PKCS1v15(), HASHES[digest_oid]())  # noqa: E731
    elif key_oid == EC_KEY and digest_oid in HASHES:
        key = serialization.load_der_public_key(key_bytes)
        verify = lambda signed: key.verify(signature, signed, ec.ECDSA(HASHES[digest_oid]()))  # noqa: E731
    else:
        return "unsupported"
    for signed in candidates:
        try:
            verify(signed)
            return "valid"
        except InvalidSignature:
            pass
    return "invalid"


def judge(cms_der, content):
    signed_data = cms.ContentInfo.load(cms_der)["content"]
    carried = signed_data["encap_content_info"]["content"]
    if carried.native is not None:
        content = bytes(carried.contents)
    verdicts = [judge_signer(s, signer_certificate(signed_data, s["sid"]), content)
                for s in signed_data["signer_infos"]]
    if "invalid" in verdicts:
        return "invalid"
    return "unsupported" if "unsupported" in verdicts else "valid"


def issued_by(cert, issuer):
    """Whether `issuer`'s key (Ed25519) verifies `cert`'s signature."""
    key = serialization.load_der_public_key(issuer.public_key.dump())
    try:
        key.verify(cert["signature_value"].native, cert["tbs_certificate"].dump())
    except InvalidSignature:
        return False
    return True


def judge_token(token_der, document, root):
    """(signature, imprint, rule) of a timestamp token: its signature alone (judge()), whether its
    imprint is the SHA-256 of `document`, and the authority rule over the token alone."""
    signed_data = cms.ContentInfo.load(token_der)["content"]
    signature = judge(token_der, b"")
    info = tsp.TSTInfo.load(bytes(signed_data["encap_content_info"]["content"].contents))
    imprint = info["message_imprint"]
    same = (imprint["hash_algorithm"]["algorithm"].native == "sha256" and
            imprint["hashed_message"].native == hashlib.sha256(document).digest())
    (signer,) = signed_data["signer_infos"]
    cert = signer_certificate(signed_data, signer["sid"])
    ess = [a["values"].native for a in signer["signed_attrs"] if a["type"].dotted == "1.2.840.113549.1.9.16.2.47"]
    first = ess[0][0]["certs"][0] if len(ess) == 1 and len(ess[0]) == 1 else None
    named = cert is not None and first is not None and first["hash_algorithm"]["algorithm"] == "sha256" and \
        first["cert_hash"] == hashlib.sha256(cert.dump()).digest()
    extensions = {e["extn_id"].native: e for e in cert["tbs_certificate"]["extensions"]} if cert else {}
    usage = extensions.get("extended_key_usage")
    gen_time = info["gen_time"].native
    if not named or signature == "invalid":
        rule = "invalid"
    elif usage is None or not usage["critical"].native or usage["extn_value"].native != ["time_stamping"]:
        rule = "not_authority"
    elif not cert.not_valid_before <= gen_time <= cert.not_valid_after:
        rule = "not_valid"
    elif cert.issuer != root.subject or not issued_by(cert, root):
        rule = "untrusted"
    else:
        rule = signature
    return signature, "same" if same else "other", rule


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
    def __init__(self, folder, name, small_r=False):
        self.pem = open(os.path.join(folder, name + ".pem"), "rb").read()
        self.cert = asn1x509.Certificate.load(x509.load_pem_x509_certificate(self.pem).public_bytes(
            serialization.Encoding.DER))
        path = os.path.join(folder, name + ".key")
        self.key = serialization.load_pem_private_key(open(path, "rb").read(), None) \
            if os.path.exists(path) else None
        self.small_r = small_r  # signs with R the identity (an Ed25519 key's own signature)

    def forged(self):
        """A key of small order that no private key belongs to: its signatures are made without one."""
        return self.key is None and self.signature_oid() in (ED25519, ED448)

    def forge(self, data):
        """The constant signature (S zero, R the identity or the key's own point) that OpenSSL, without
        the strict rules, takes over `data` with this key; None when it takes neither."""
        key = serialization.load_der_public_key(self.cert.public_key.dump())
        raw = self.cert.public_key["public_key"].native
        curve = CURVE25519 if self.signature_oid() == ED25519 else CURVE448
        for r in (curve.encode(curve.identity), raw):
            try:
                key.verify(r + bytes(curve.size), data)
                return r + bytes(curve.size)
            except InvalidSignature:
                pass
        return None

    def sign(self, data, digest_oid):
        if self.forged():
            return self.forge(data)
        if self.small_r:
            seed = self.key.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                                          serialization.NoEncryption())
            signature = ed25519_signature_with_identity_r(seed, data)
            self.key.public_key().verify(signature, data)  # OpenSSL takes it
            return signature
        if isinstance(self.key, (ed25519.Ed25519PrivateKey, ed448.Ed448PrivateKey)):
            return self.key.sign(data)
        if isinstance(self.key, rsa.RSAPrivateKey):
            if digest_oid in HASHES:
                return self.key.sign(data, padding.PKCS1v15(), HASHES[digest_oid]())
            return os.urandom(self.key.key_size // 8)  # no digest to sign with: a value of its size
        if isinstance(self.key, ec.EllipticCurvePrivateKey):
            return self.key.sign(data, ec.ECDSA(HASHES[digest_oid]()))
        return os.urandom(64)  # a key that cannot sign

    def signature_oid(self):
        return self.cert.public_key["algorithm"]["algorithm"].dotted


def certificate(folder, name, cn, serial, public_key, issuer="root-ed25519", timestamping=False):
    """A certificate for `public_key` by `issuer`, dated as make-eddsa.sh dates its own; with
    `timestamping` the extended key usage of a timestamp authority, critical."""
    ca_key = serialization.load_pem_private_key(open(os.path.join(folder, issuer + ".key"), "rb").read(), None)
    ca = x509.load_pem_x509_certificate(open(os.path.join(folder, issuer + ".pem"), "rb").read())
    subject = x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "EdDSA Test"),
                         x509.NameAttribute(NameOID.COMMON_NAME, cn)])
    builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(ca.subject)
               .public_key(public_key).serial_number(serial)
               .not_valid_before(datetime.datetime(2025, 1, 1)).not_valid_after(datetime.datetime(2040, 1, 1))
               .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=False)
               .add_extension(x509.KeyUsage(True, True, False, False, False, False, False, False, False),
                              critical=True))
    if timestamping:
        builder = builder.add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.TIME_STAMPING]),
                                        critical=True)
    cert = builder.sign(ca_key, None)
    open(os.path.join(folder, name + ".pem"), "wb").write(cert.public_bytes(serialization.Encoding.PEM))
    open(os.path.join(folder, name + ".der"), "wb").write(cert.public_bytes(serialization.Encoding.DER))


def x25519_certificate(folder, name="x25519", cn="X25519 Holder", serial=0x4100, timestamping=False):
    """A certificate for an X25519 key by root-ed25519 (a key that cannot sign has no request)."""
    certificate(folder, name, cn, serial, x25519.X25519PrivateKey.generate().public_key(),
                timestamping=timestamping)


def raw_key(key_bytes):
    """An Ed25519 or Ed448 public key of any 32 or 57 bytes: OpenSSL takes them as they are."""
    if len(key_bytes) == 32:
        return ed25519.Ed25519PublicKey.from_public_bytes(key_bytes)
    return ed448.Ed448PublicKey.from_public_bytes(key_bytes)


def weak_key_certificates(folder):
    """weak-*.der for every encoding of every point of small order of both curves, non-canonical
    encodings and sound keys, and weak-keys.txt with what the arithmetic finds of each."""
    encodings = []
    for curve in (CURVE25519, CURVE448):
        top = 8 * curve.size - 1
        for P in sorted(curve.torsion()):
            encodings.append(curve.encode(P))
            # x = 0 (the identity and the point of order 2) with the sign bit set
            encodings.append((int.from_bytes(curve.encode(P), "little") | (1 << top)).to_bytes(curve.size, "little"))
        for y in range(curve.p, curve.p + 4):
            encodings.append(y.to_bytes(curve.size, "little"))
        encodings.append(bytes(curve.size))
        key = ed25519.Ed25519PrivateKey.generate() if curve is CURVE25519 else ed448.Ed448PrivateKey.generate()
        encodings.append(key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw))
    # The identity of Ed448 with a bit of its last byte set that no encoding has.
    encodings.append(CURVE448.encode(CURVE448.identity)[:56] + b"\x01")
    lines = []
    for at, encoded in enumerate(dict.fromkeys(encodings)):
        curve = CURVE25519 if len(encoded) == 32 else CURVE448
        if curve.size == 57 and encoded[56] & 0x7F:
            code = 2
        else:
            code = 1 if curve.small_order(encoded) else 0 if curve.canonical(encoded) else 2
        name = "weak-%d" % at
        certificate(folder, name, "Weak %d" % at, 0x4200 + at, raw_key(encoded),
                    "root-ed25519" if curve is CURVE25519 else "root-ed448")
        lines.append("%s.der %d" % (name, code))
    open(os.path.join(folder, "weak-keys.txt"), "w").write("\n".join(lines) + "\n")


def signing_certificate_v2(cert):
    # SigningCertificateV2 { certs SEQUENCE OF ESSCertIDv2 { certHash } }: SHA-256, the default
    return tsp.SigningCertificateV2({"certs": [{"cert_hash": hashlib.sha256(cert.dump()).digest()}]})


class Part:
    """One signer of a SignedData: its digest (such a name), whether a bit of its signature is flipped,
    whether it has signed attributes, and the variant of their order (see CASES)."""

    def __init__(self, signer, digest, flip=False, attributes=True, order=None):
        self.signer, self.digest, self.flip, self.attributes, self.order = signer, digest, flip, attributes, order


def attribute_sets(attributes, order):
    """(stored, signed): the signed attributes as the SignerInfo stores them and the bytes signed.
    Without an order, asn1crypto's DER; with one, stored against DER order."""
    if order is None:
        der = cms.CMSAttributes(attributes)
        return der, b"\x31" + der.dump()[1:]
    elements = sorted(a.dump() for a in attributes)
    stored = tlv(0x31, b"".join(reversed(elements)))
    signed = tlv(0x31, b"".join(elements)) if order == "unsorted_der" else stored
    return cms.CMSAttributes.load(stored), signed


def signer_info(part, content, content_type="data"):
    signer = part.signer
    info = {
        "version": "v1",
        "sid": cms.SignerIdentifier({"issuer_and_serial_number": cms.IssuerAndSerialNumber({
            "issuer": signer.cert.issuer, "serial_number": signer.cert.serial_number})}),
        "digest_algorithm": digest_algorithm(part.digest),
        "signature_algorithm": algos.SignedDigestAlgorithm({"algorithm": signer.signature_oid()}),
    }
    if not part.attributes:
        signature = signer.sign(content, part.digest)
        assert signature is not None, "no forged signature over the content"
    # A forged signature of a key of order 8 holds for one message in eight: the first signing
    # time, second by second, that gives one.
    for second in range(60 if part.attributes else 0):
        md = digest_of(part.digest, content)
        attributes = [cms.CMSAttribute({"type": "content_type", "values": [content_type]})]
        if content_type == "data":
            at = SIGNING_TIME + datetime.timedelta(seconds=second)
            attributes.append(cms.CMSAttribute({"type": "signing_time", "values": [cms.Time({"utc_time": at})]}))
        attributes += [
            cms.CMSAttribute({"type": "message_digest", "values": [md if md is not None else os.urandom(32)]}),
            cms.CMSAttribute({"type": "1.2.840.113549.1.9.16.2.47",
                              "values": [signing_certificate_v2(signer.cert)]}),
        ]
        info["signed_attrs"], to_sign = attribute_sets(attributes, part.order)
        signature = signer.sign(to_sign, part.digest)
        if signature is not None:
            break
    assert signature is not None, "no forged signature in a minute of signing times"
    signature = bytearray(signature)
    if part.flip:
        signature[len(signature) // 2] ^= 0x01
    info["signature"] = bytes(signature)
    return cms.SignerInfo(info)


def make_signed_data(parts, content, carried=None, content_type="data"):
    """A SignedData over `content` by each Part of `parts`, in order; `carried` (bytes, or the
    TSTInfo of a token) goes inside as the encapsulated content."""
    digests, certs = [], []
    for part in parts:
        if part.digest not in digests:
            digests.append(part.digest)
        if part.signer.cert.dump() not in [c.dump() for c in certs]:
            certs.append(part.signer.cert)
    encapsulated = {"content_type": content_type}
    if carried is not None:
        encapsulated["content"] = carried
    signed_data = cms.SignedData({
        "version": "v1" if content_type == "data" else "v3",
        "digest_algorithms": [digest_algorithm(d) for d in digests],
        "encap_content_info": encapsulated,
        "certificates": [cms.CertificateChoices({"certificate": c}) for c in certs],
        "signer_infos": [signer_info(part, content, content_type) for part in parts],
    })
    return cms.ContentInfo({"content_type": "signed_data", "content": signed_data}).dump()


def make_cms(signer, digest_oid, with_attributes, content, carried=None, flip=False):
    """A SignedData of one signer over `content`; `carried` (bytes) goes inside as the content."""
    return make_signed_data([Part(signer, digest_oid, flip, with_attributes)], content, carried)


def make_token(signer, document, flip=False):
    """A timestamp token of `signer` whose imprint is the SHA-256 of `document`."""
    info = tsp.TSTInfo({
        "version": "v1", "policy": "1.3.6.1.4.1.99999.2.1",
        "message_imprint": {"hash_algorithm": {"algorithm": "sha256"},
                            "hashed_message": hashlib.sha256(document).digest()},
        "serial_number": 0x2026, "gen_time": SIGNING_TIME,
    })
    digest = algos.DigestAlgorithmId("shake256" if signer.signature_oid() == ED448 else "sha512").dotted
    return make_signed_data([Part(signer, digest, flip)], info.dump(), carried=info, content_type="tst_info")


def qpdf_xref(path):
    """object number -> offset of its newest definition, for objects outside object streams."""
    out = subprocess.run(["qpdf", "--show-xref", path], capture_output=True, check=True).stdout.decode()
    return {int(m.group(1)): int(m.group(2))
            for m in re.finditer(r"^(\d+)/\d+: uncompressed; offset = (\d+)", out, re.M)}


def object_body(data, offset):
    start = data.index(b"obj", offset) + 3
    return data[start:data.index(b"endobj", start)].strip()


def append_signature(pdf_path, sub_filter, make_contents, tamper, value_type=b"/Sig"):
    """PDF bytes with one more signature field: an incremental update with a classic
    cross-reference section; the AcroForm's /Fields gets the new field. `value_type` /DocTimeStamp
    makes it a document timestamp."""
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
        (value, b"<< /Type " + value_type + b" /Filter /Adobe.PPKLite /SubFilter /" + sub_filter +
         (b" /M (D:20260301120000Z)" if value_type == b"/Sig" else b"") + b" /ByteRange [0 /********** /********** /**********] /Contents <" +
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


def demail(signer, flip):
    """A De-Mail message whose header signature is `signer`'s CMS over its canonical integrity line."""
    headers = [("From", " Erika Mustermann <erika@example.de-mail.de>"),
               ("To", " Max Mustermann <max@example.de-mail.de>"),
               ("Subject", " Versandbestaetigung"),
               ("Date", " " + DEMAIL_DATE),
               ("Message-ID", " <eddsa@example.de-mail.de>"),
               ("MIME-Version", " 1.0"),
               ("Content-Type", " text/plain; charset=us-ascii"),
               ("x-de-mail-message-type", " Versandbestaetigung")]
    body = "Ihre Nachricht wurde versandt.\r\n"
    value = integrity_value(headers, body)
    line = ("x-de-mail-integrity:" + relaxed(value) + "\r\n").encode()
    digest = algos.DigestAlgorithmId("sha512").dotted
    signature = make_cms(signer, digest, True, line, flip=flip)
    out = headers + [("X-De-Mail-Integrity", " " + value),
                     ("X-De-Mail-Signature", " " + fold(base64.b64encode(signature).decode()))]
    return "".join("%s:%s\r\n" % (k, v) for k, v in out) + "\r\n" + body, signature, line


def main(folder, pdf):
    x25519_certificate(folder)
    x25519_certificate(folder, "x25519-tsa", "X25519 TSA", 0x4101, timestamping=True)
    for serial, (name, cn, issuer, key_bytes, timestamping) in enumerate(WEAK_SIGNERS, 0x4110):
        certificate(folder, name, cn, serial, raw_key(key_bytes), issuer, timestamping)
    weak_key_certificates(folder)
    signers = {name: Signer(folder, name) for name in ("ed25519", "ed448", "rsa", "ec", "x25519", "ed25519-tsa",
                                                      "x25519-tsa")}
    signers.update({name: Signer(folder, name) for name, _, _, _, _ in WEAK_SIGNERS})
    signers["ed25519-small-r"] = Signer(folder, "ed25519", small_r=True)
    root = asn1x509.Certificate.load(open(os.path.join(folder, "root-ed25519.der"), "rb").read())
    verdicts, tokens = [], []

    def record(file, index, verdict, intended):
        if verdict != intended:
            sys.exit("%s signature %d: judged %s, made to be %s" % (file, index, verdict, intended))
        verdicts.append("%s %d %s" % (file, index, verdict))

    def record_token(file, judged, intended):
        if judged != intended:
            sys.exit("%s: judged %s, made to be %s" % (file, judged, intended))
        tokens.append("%s %s %s %s" % ((file,) + judged))

    def write_case(name, parts, changed, intended):
        """NAME.p7s and NAME.txt, NAME.p7m and NAME.pdf of the signers `parts` (Part)."""
        path = lambda suffix: os.path.join(folder, name + suffix)  # noqa: E731
        detached = make_signed_data(parts, DOCUMENT)
        document = CHANGED if changed else DOCUMENT
        open(path(".p7s"), "wb").write(detached)
        open(path(".txt"), "wb").write(document)
        record(name + ".p7s", 0, judge(detached, document), intended)

        enveloping = make_signed_data(parts, DOCUMENT, carried=document)
        open(path(".p7m"), "wb").write(enveloping)
        record(name + ".p7m", 0, judge(enveloping, b""), intended)

        sub_filter = b"ETSI.CAdES.detached" if parts[-1].attributes else b"adbe.pkcs7.detached"
        signed = append_signature(pdf, sub_filter, lambda c: make_signed_data(parts, c), changed)
        open(path(".pdf"), "wb").write(signed)
        found = pdf_signatures(signed)
        assert len(found) == 2
        record(name + ".pdf", 0, judge(found[0][1], found[0][0]), "valid")
        record(name + ".pdf", 1, judge(found[1][1], found[1][0]), intended)

    for name, signer_name, digest_name, attributes, variant, intended in CASES:
        order = variant if variant in ("unsorted_der", "unsorted_stored") else None
        parts = [Part(signers[signer_name], digest_spec(digest_name), variant == "signature", attributes, order)]
        write_case(name, parts, variant == "document", intended)
    for name, signed_by, intended in MIXED:
        parts = [Part(signers[s], digest_spec(d), *rest) for s, d, *rest in signed_by]
        write_case(name, parts, False, intended)

    for name, signer_name, flip, changed, intended in TOKENS:
        signer = signers[signer_name]
        token = make_token(signer, DOCUMENT, flip)
        response = tsp.TimeStampResp({"status": {"status": "granted"},
                                      "time_stamp_token": cms.ContentInfo.load(token)}).dump()
        document = CHANGED if changed else DOCUMENT
        open(os.path.join(folder, name + ".tsr"), "wb").write(response)
        open(os.path.join(folder, name + ".txt"), "wb").write(document)
        record_token(name + ".tsr", judge_token(token, document, root), intended)

        stamped = append_signature(pdf, b"ETSI.RFC3161", lambda c: make_token(signer, c, flip), changed,
                                   b"/DocTimeStamp")
        open(os.path.join(folder, name + ".pdf"), "wb").write(stamped)
        found = pdf_signatures(stamped)
        assert len(found) == 2
        record(name + ".pdf", 0, judge(found[0][1], found[0][0]), "valid")
        record_token(name + ".pdf", judge_token(found[1][1], found[1][0], root), intended)

    for name, signer_name, flip, intended in DEMAILS:
        message, signature, line = demail(signers[signer_name], flip)
        open(os.path.join(folder, name + ".eml"), "w", newline="").write(message)
        record(name + ".eml", 0, judge(signature, line), intended)

    open(os.path.join(folder, "data.txt"), "wb").write(DOCUMENT)
    open(os.path.join(folder, "verdicts.txt"), "w").write("\n".join(verdicts) + "\n")
    open(os.path.join(folder, "tokens.txt"), "w").write("\n".join(tokens) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "sign":
        folder, name, content, out = sys.argv[2:6]
        signer = Signer(folder, name)
        digest = algos.DigestAlgorithmId("shake256" if signer.signature_oid() == ED448 else "sha512").dotted
        open(out, "wb").write(make_cms(signer, digest, True, open(content, "rb").read()))
    elif sys.argv[1] == "judge":
        for content, signature in pdf_signatures(open(sys.argv[2], "rb").read()):
            print(judge(signature, content))
    else:
        main(sys.argv[1], sys.argv[2])
