#!/usr/bin/python3
"""Writes encrypted copies of a qpdf-made PDF into a folder: one that needs a user password, and
several encrypted for certificate holders (the public-key security handler).

usage: cert-encrypted-pdfs.py IN OUTDIR CERT...

Every CERT (PEM, an RSA key) is a recipient. The documents:

  locked.pdf         IN encrypted by qpdf with the user password "benutzer" (AES-256)
  s4-rc4.pdf         /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4, /V 2, RC4 with 128 bits;
                     /Recipients holds one EnvelopedData to the first CERT, its content under
                     3DES-CBC
  s5-aes128.pdf      /SubFilter /adbe.pkcs7.s5, /V 4, the crypt filter /DefaultCryptFilter with
                     /CFM /AESV2 and /Recipients: one EnvelopedData to every CERT, AES-128-CBC
  s5-aes256.pdf      /SubFilter /adbe.pkcs7.s5, /V 5, /CFM /AESV3: one EnvelopedData per CERT,
                     each AES-256-CBC
  s5-own-filter.pdf  s5-aes256.pdf under a /Filter of another name (the handler is named by its
                     /SubFilter alone)

The file key is made as ISO 32000 makes it for these handlers: a 20-byte seed, enveloped with 4
bytes of permissions to the recipients, then hashed with the bytes of every /Recipients string
(SHA-1, cut to the key length; SHA-256 for AES-256). Every string and stream of the document is
encrypted with it (RC4 and AESV2 with the object's own key, AESV3 with the file key), so that a
reader holding a recipient's private key opens the document; the encryption dictionary and the
trailer's /ID are not. The objects are read from IN through qpdf's JSON form and written anew,
with a classic cross-reference table.
"""
import base64
import hashlib
import json
import os
import struct
import subprocess
import sys

from asn1crypto import algos, cms, pem, x509
from cryptography.hazmat.primitives import padding as sympad
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.x509 import load_der_x509_certificate

# Permissions granted inside the enveloped seed: every bit a reader knows.
PERMISSIONS = -4


def load_certs(paths):
    out = []
    for path in paths:
        data = open(path, "rb").read()
        if pem.detect(data):
            _, _, data = pem.unarmor(data)
        out.append(data)
    return out


def cbc(cipher, key, iv, data, block):
    padder = sympad.PKCS7(block * 8).padder()
    data = padder.update(data) + padder.finalize()
    enc = Cipher(cipher(key), modes.CBC(iv)).encryptor()
    return enc.update(data) + enc.finalize()


def enveloped(content, certs, method):
    """CMS ContentInfo of an EnvelopedData holding `content` for every certificate in `certs`."""
    if method == "3des":
        key, iv, name, cipher, block = os.urandom(24), os.urandom(8), "tripledes_3key", algorithms.TripleDES, 8
    else:
        size = {"aes128": 16, "aes256": 32}[method]
        key, iv, name, cipher, block = os.urandom(size), os.urandom(16), method + "_cbc", algorithms.AES, 16
    infos = []
    for der in certs:
        cert = x509.Certificate.load(der)
        public = load_der_x509_certificate(der).public_key()
        infos.append(cms.RecipientInfo(name="ktri", value=cms.KeyTransRecipientInfo({
            "version": "v0",
            "rid": cms.RecipientIdentifier(name="issuer_and_serial_number", value=cms.IssuerAndSerialNumber({
                "issuer": cert.issuer, "serial_number": cert.serial_number})),
            "key_encryption_algorithm": cms.KeyEncryptionAlgorithm({"algorithm": "rsaes_pkcs1v15"}),
            "encrypted_key": public.encrypt(key, padding.PKCS1v15()),
        })))
    data = cms.EnvelopedData({
        "version": "v0",
        "recipient_infos": infos,
        "encrypted_content_info": cms.EncryptedContentInfo({
            "content_type": "data",
            "content_encryption_algorithm": algos.EncryptionAlgorithm({"algorithm": name, "parameters": iv}),
            "encrypted_content": cbc(cipher, key, iv, content, block),
        }),
    })
    return cms.ContentInfo({"content_type": "enveloped_data", "content": data}).dump()


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


class Method:
    """How the strings and streams of object (num, gen) are encrypted with the file key."""

    def __init__(self, kind, key):
        self.kind, self.key = kind, key

    def object_key(self, num, gen):
        salt = b"sAlT" if self.kind == "aesv2" else b""
        seed = self.key + struct.pack("<I", num)[:3] + struct.pack("<I", gen)[:2] + salt
        return hashlib.md5(seed).digest()[:min(len(self.key) + 5, 16)]

    def encrypt(self, num, gen, data):
        if self.kind == "rc4":
            return rc4(self.object_key(num, gen), data)
        key = self.key if self.kind == "aesv3" else self.object_key(num, gen)
        iv = os.urandom(16)
        return iv + cbc(algorithms.AES, key, iv, data, 16)


def pdf_string(text):
    """The bytes of a string of qpdf's JSON form ("u:" text, "b:" hexadecimal bytes)."""
    if text.startswith("b:"):
        return bytes.fromhex(text[2:])
    body = text[2:]
    if all(0x20 <= ord(c) < 0x7F or c in "\t\n\r" for c in body):
        return body.encode("ascii")
    return b"\xfe\xff" + body.encode("utf-16-be")


def serialize(value, encrypt):
    if value is None:
        return b"null"
    if value is True:
        return b"true"
    if value is False:
        return b"false"
    if isinstance(value, int):
        return b"%d" % value
    if isinstance(value, float):
        return ("%.6f" % value).rstrip("0").rstrip(".").encode()
    if isinstance(value, list):
        return b"[" + b" ".join(serialize(v, encrypt) for v in value) + b"]"
    if isinstance(value, dict):
        return b"<<" + b"".join(b" " + name(k) + b" " + serialize(v, encrypt) for k, v in value.items()) + b" >>"
    if value.startswith("/") or value.startswith("n:"):
        return name(value)
    if value.endswith(" R") and value[:-2].replace(" ", "").isdigit():
        return value.encode()
    return b"<" + encrypt(pdf_string(value)).hex().encode() + b">"


def name(text):
    if text.startswith("n:"):
        text = text[2:]
    raw = text[1:].encode("utf-8")
    out = b"/"
    for b in raw:
        out += bytes([b]) if 0x21 <= b <= 0x7E and b not in b"#/()<>[]{}%" else b"#%02X" % b
    return out


def write_pdf(objects, trailer, encrypt_dict, method, version, path):
    """Writes `objects` (qpdf's JSON objects by number and generation) with /Encrypt `encrypt_dict` (bytes)."""
    encrypt_num = max(num for num, _ in objects) + 1
    out = bytearray(b"%PDF-" + version.encode() + b"\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num, gen in sorted(objects):
        obj = objects[(num, gen)]
        seal = lambda data, n=num, g=gen: method.encrypt(n, g, data)
        offsets[num] = (len(out), gen)
        out += b"%d %d obj\n" % (num, gen)
        if "stream" in obj:
            data = method.encrypt(num, gen, bytes.fromhex(obj["stream"]["data"]))
            stream_dict = dict(obj["stream"]["dict"])
            stream_dict["/Length"] = len(data)
            out += serialize(stream_dict, seal) + b"\nstream\n" + data + b"\nendstream"
        else:
            out += serialize(obj["value"], seal)
        out += b"\nendobj\n"
    offsets[encrypt_num] = (len(out), 0)
    out += b"%d 0 obj\n" % encrypt_num + encrypt_dict + b"\nendobj\n"
    size = encrypt_num + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        out += b"%010d %05d n \n" % offsets[num] if num in offsets else b"0000000000 65535 f \n"
    plain = lambda data: data
    entries = {k: v for k, v in trailer.items() if k in ("/Root", "/Info", "/ID")}
    entries["/Size"] = size
    out += b"trailer\n" + serialize(entries, plain)[:-2] + b"/Encrypt %d 0 R >>\n" % encrypt_num
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    open(path, "wb").write(bytes(out))


def read_objects(path):
    """The objects of the PDF at `path` as qpdf's JSON gives them (streams as undecoded hex), and
    its trailer."""
    text = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                           "--decode-level=none", path], capture_output=True, check=True).stdout
    body = json.loads(text)["qpdf"][1]
    objects = {}
    for key, obj in body.items():
        if not key.startswith("obj:"):
            continue
        if "stream" in obj:
            obj = {"stream": {"dict": obj["stream"]["dict"],
                              "data": base64.b64decode(obj["stream"]["data"]).hex()}}
        num, gen, _ = key[4:].split()
        objects[(int(num), int(gen))] = obj
    return objects, body["trailer"]["value"]


def recipients_key(seed, recipients, digest, length):
    h = hashlib.new(digest, seed)
    for r in recipients:
        h.update(r)
    return h.digest()[:length]


def hexes(recipients):
    return b"[" + b" ".join(b"<" + r.hex().encode() + b">" for r in recipients) + b"]"


def main():
    src, folder, certs = sys.argv[1], sys.argv[2], load_certs(sys.argv[3:])
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["qpdf", "--encrypt", "benutzer", "eigentuemer", "256", "--", src,
                    os.path.join(folder, "locked.pdf")], check=True)
    objects, trailer = read_objects(src)
    seed = os.urandom(20)
    content = seed + struct.pack(">i", PERMISSIONS)

    recipients = [enveloped(content, certs[:1], "3des")]
    key = recipients_key(seed, recipients, "sha1", 16)
    write_pdf(objects, trailer,
              b"<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /V 2 /Length 128 /Recipients "
              + hexes(recipients) + b" >>", Method("rc4", key), "1.7", os.path.join(folder, "s4-rc4.pdf"))

    recipients = [enveloped(content, certs, "aes128")]
    key = recipients_key(seed, recipients, "sha1", 16)
    write_pdf(objects, trailer,
              b"<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /Length 128 /CF << /DefaultCryptFilter "
              b"<< /CFM /AESV2 /Length 16 /Recipients " + hexes(recipients) + b" >> >> "
              b"/StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>",
              Method("aesv2", key), "1.7", os.path.join(folder, "s5-aes128.pdf"))

    recipients = [enveloped(content, [c], "aes256") for c in certs]
    key = recipients_key(seed, recipients, "sha256", 32)
    for filter_name, file in ((b"Adobe.PubSec", "s5-aes256.pdf"), (b"Example.Certificates", "s5-own-filter.pdf")):
        write_pdf(objects, trailer,
                  b"<< /Filter /" + filter_name + b" /SubFilter /adbe.pkcs7.s5 /V 5 /Length 256 /CF << "
                  b"/DefaultCryptFilter << /CFM /AESV3 /Length 32 /Recipients " + hexes(recipients) + b" >> >> "
                  b"/StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>",
                  Method("aesv3", key), "2.0", os.path.join(folder, file))


main()
