#!/usr/bin/python3
"""CMS signatures that carry revocation data in their CRL set, as CAdES-LT signers write them, made
with openssl cms and the cryptography package; and signatures without any certificate.

usage: carried-revocation.py PKI_DIR PDF OUT
       carried-revocation.py token IN.tsr OUT.tsr OUT.tst   (the token of a TimeStampResp with an
                                  OCSP answer and an unknown format added to its CRL set, version 5;
                                  the response and its token alone)

PKI_DIR is the test PKI of make-pki.sh (signer, revoked, inter, ocsp, rogue-ocsp and their keys);
PDF a document signed once by another tool, or "-" for the detached and enveloping forms alone. The OCSP answers are made at the time of the run
(their windows are judged against the present), so OUT is made anew by every test run.

OCSP answers (DER OCSPResponse; thisUpdate a minute ago, nextUpdate in seven days unless noted):
  good.ocsp         signer "good", signed by the responder ocsp (SHA-1 CertID)
  good-issuer.ocsp  signer "good", signed by inter itself (SHA-256 CertID)
  revoked.ocsp      revoked "revoked" (inter/index.txt's time), signed by ocsp
  rogue.ocsp        signer "good", signed by rogue-ocsp, whom inter never certified
  stale.ocsp        signer "good", nextUpdate three days ago
  other.ocsp        signer-ec "good": about another certificate
  trylater.ocsp     the unsigned error status tryLater

Signatures over data.txt (content of OUT; SHA-256, signed attributes, inter in the set), version 5,
each NAME.p7s (detached), NAME.p7m (enveloping), NAME.tif (a TIFF's signature tag, over the TIFF's
content) and NAME.pdf (appended to PDF as its second signature, ETSI.CAdES.detached):
  lt-ocsp       signer, good.ocsp as id-ri-ocsp-response (RFC 5940)
  lt-basic      signer, good.ocsp's BasicOCSPResponse as id-pkix-ocsp-basic
  lt-unknown    signer, an OtherRevocationInfoFormat of a format nobody knows
  lt-mixed      signer, inter's CRL, the unknown format and good-issuer.ocsp as id-pkix-ocsp-basic
  lt-rogue      signer, rogue.ocsp
  lt-stale      signer, stale.ocsp
  lt-other      signer, other.ocsp and trylater.ocsp
  lt-revoked    revoked (signer.key), revoked.ocsp
  nocerts       signer, no certificate at all in the set (version 1, nothing carried)

verdicts.txt: "FILE ok|fail", what openssl cms -verify says of each .p7s (with data.txt) and .p7m,
anchored at root with inter given aside.
"""
import binascii
import datetime
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509 import ocsp

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, file):
    spec = importlib.util.spec_from_file_location(name, os.path.join(HERE, file))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


edit = load("cms_edit", "cms-edit.py")
tlv, children = edit.tlv, edit.children

OCSP_RESPONSE = bytes.fromhex("06082b06010505071002")  # id-ri-ocsp-response
OCSP_BASIC = bytes.fromhex("06092b0601050507300101")  # id-pkix-ocsp-basic
UNKNOWN_FORMAT = bytes.fromhex("060b2b06010401868d1f071001")  # 1.3.6.1.4.1.99999.7.16.1


def cert(pki, name):
    with open(os.path.join(pki, name + ".pem"), "rb") as f:
        return x509.load_pem_x509_certificate(f.read())


def key(pki, name):
    with open(os.path.join(pki, name + ".key"), "rb") as f:
        return serialization.load_pem_private_key(f.read(), password=None)


def revocation_time(pki, serial):
    with open(os.path.join(pki, "inter", "index.txt")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 4 and int(fields[3], 16) == serial and fields[0] == "R":
                return datetime.datetime.strptime(fields[2].split(",")[0], "%y%m%d%H%M%SZ")
    raise SystemExit("not revoked: %x" % serial)


def answer(pki, subject, signer, signer_key, digest=hashes.SHA1(), this_ago=60, next_in=7 * 86400,
           revoked=False):
    now = datetime.datetime.utcnow().replace(microsecond=0)
    subject_cert, issuer = cert(pki, subject), cert(pki, "inter")
    status = ocsp.OCSPCertStatus.REVOKED if revoked else ocsp.OCSPCertStatus.GOOD
    builder = ocsp.OCSPResponseBuilder().add_response(
        cert=subject_cert, issuer=issuer, algorithm=digest, cert_status=status,
        this_update=now - datetime.timedelta(seconds=this_ago),
        next_update=now + datetime.timedelta(seconds=next_in),
        revocation_time=revocation_time(pki, subject_cert.serial_number) if revoked else None,
        revocation_reason=None)
    responder = cert(pki, signer)
    builder = builder.responder_id(ocsp.OCSPResponderEncoding.HASH, responder).certificates([responder])
    return builder.sign(key(pki, signer_key), hashes.SHA256()).public_bytes(serialization.Encoding.DER)


def basic_of(response):
    """The BasicOCSPResponse inside a successful OCSPResponse."""
    _, response_bytes = children(response)
    octets = children(children(response_bytes)[0])[1]
    _, start, end = edit.parse(octets)
    return octets[start:end]


def other(format_oid, value):
    return tlv(0xA1, format_oid + value)


def carry(cms, entries, version=5):
    """The SignedData DER with `entries` (RevocationInfoChoice elements) appended to its CRL set."""
    ci = children(cms)
    sd = children(children(ci[1])[0])
    k = next((k for k, e in enumerate(sd) if e[0] == 0xA1), None)
    if k is None:
        k = next(k for k, e in enumerate(sd) if k >= 3 and e[0] == 0x31)
        sd.insert(k, tlv(0xA1, b"".join(entries)))
    else:
        sd[k] = tlv(0xA1, b"".join(children(sd[k]) + entries))
    sd[0] = tlv(0x02, bytes([version]))
    return tlv(0x30, ci[0] + tlv(0xA0, tlv(0x30, b"".join(sd))))


def openssl_sign(pki, signer, content_path, out_path, extra=()):
    subprocess.run(["openssl", "cms", "-sign", "-binary", "-in", content_path, "-signer",
                    os.path.join(pki, signer + ".pem"), "-inkey", os.path.join(pki, "signer.key"),
                    "-md", "sha256", "-outform", "DER", "-out", out_path] + list(extra), check=True)


def main(pki, pdf, out):
    os.makedirs(out, exist_ok=True)
    path = lambda name: os.path.join(out, name)
    data = path("data.txt")
    with open(data, "wb") as f:
        f.write("Long-term signature: revocation data inside.\r\nZeile mit Umlaut: \u00e4\r\n".encode())

    answers = {
        "good": answer(pki, "signer", "ocsp", "ocsp"),
        "good-issuer": answer(pki, "signer", "inter", "inter", digest=hashes.SHA256()),
        "revoked": answer(pki, "revoked", "ocsp", "ocsp", revoked=True),
        "rogue": answer(pki, "signer", "rogue-ocsp", "rogue"),
        "stale": answer(pki, "signer", "ocsp", "ocsp", this_ago=10 * 86400, next_in=-3 * 86400),
        "other": answer(pki, "signer-ec", "ocsp", "ocsp"),
        "trylater": ocsp.OCSPResponseBuilder.build_unsuccessful(
            ocsp.OCSPResponseStatus.TRY_LATER).public_bytes(serialization.Encoding.DER),
    }
    for name, der in answers.items():
        with open(path(name + ".ocsp"), "wb") as f:
            f.write(der)
    with open(os.path.join(pki, "www", "inter.crl"), "rb") as f:
        inter_crl = f.read()
    unknown = other(UNKNOWN_FORMAT, tlv(0x30, tlv(0x04, b"revocation data of another kind")))

    cases = {
        "lt-ocsp": ("signer", [other(OCSP_RESPONSE, answers["good"])]),
        "lt-basic": ("signer", [other(OCSP_BASIC, basic_of(answers["good"]))]),
        "lt-unknown": ("signer", [unknown]),
        "lt-mixed": ("signer", [inter_crl, unknown, other(OCSP_BASIC, basic_of(answers["good-issuer"]))]),
        "lt-rogue": ("signer", [other(OCSP_RESPONSE, answers["rogue"])]),
        "lt-stale": ("signer", [other(OCSP_RESPONSE, answers["stale"])]),
        "lt-other": ("signer", [other(OCSP_RESPONSE, answers["other"]), other(OCSP_RESPONSE, answers["trylater"])]),
        "lt-revoked": ("revoked", [other(OCSP_RESPONSE, answers["revoked"])]),
        "nocerts": ("signer", None),
    }
    inter = ["-certfile", os.path.join(pki, "inter.pem")]
    pdf_module = load("eddsa_cms", "eddsa-cms.py") if pdf != "-" else None
    verdicts = []
    with tempfile.TemporaryDirectory() as tmp:
        def signed(name, signer, entries, content, enveloping=False):
            raw = os.path.join(tmp, name)
            extra = ["-nocerts"] if entries is None else inter
            openssl_sign(pki, signer, content, raw, extra + (["-nodetach"] if enveloping else []))
            with open(raw, "rb") as f:
                der = f.read()
            return der if entries is None else carry(der, entries)

        image = os.path.join(tmp, "plain.tif")
        tiff_content = os.path.join(tmp, "plain.content")
        if pdf != "-":
            tiff = [sys.executable, os.path.join(HERE, "tiff-sign.py")]
            subprocess.run(tiff + ["image", image], check=True)
            subprocess.run(tiff + ["content", image, tiff_content], check=True)

        for name, (signer, entries) in cases.items():
            for suffix, enveloping in ((".p7s", False), (".p7m", True)):
                with open(path(name + suffix), "wb") as f:
                    f.write(signed(name + suffix, signer, entries, data, enveloping))
                cmd = ["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", path(name + suffix),
                       "-CAfile", os.path.join(pki, "root.pem"), "-purpose", "any", "-out", "/dev/null"]
                cmd += inter if entries is None else []
                cmd += [] if enveloping else ["-content", data]
                ok = subprocess.run(cmd, capture_output=True).returncode == 0
                verdicts.append("%s %s" % (name + suffix, "ok" if ok else "fail"))

            if pdf == "-":
                continue
            tiff_sig = os.path.join(tmp, name + ".tif.p7s")
            with open(tiff_sig, "wb") as f:
                f.write(signed(name + ".tif", signer, entries, tiff_content))
            subprocess.run([sys.executable, os.path.join(HERE, "tiff-sign.py"), "set-tag", image, path(name + ".tif"),
                            "--file", tiff_sig], check=True)

            def contents(signed_bytes, name=name, signer=signer, entries=entries):
                part = os.path.join(tmp, name + ".ranges")
                with open(part, "wb") as f:
                    f.write(signed_bytes)
                return signed(name + ".pdf", signer, entries, part)

            with open(path(name + ".pdf"), "wb") as f:
                f.write(pdf_module.append_signature(pdf, b"ETSI.CAdES.detached", contents, False))
    with open(path("verdicts.txt"), "w") as f:
        f.write("\n".join(verdicts) + "\n")


def carry_token(src, dst, token_dst):
    """The response `src` with revocation data added to its token's CRL set: nothing of it is
    signed, so the token verifies as before. The OCSP answer is a tryLater: what it says does not
    matter here, only that it is there."""
    resp = open(src, "rb").read()
    status, token = children(resp)
    trylater = ocsp.OCSPResponseBuilder.build_unsuccessful(
        ocsp.OCSPResponseStatus.TRY_LATER).public_bytes(serialization.Encoding.DER)
    entries = [other(OCSP_RESPONSE, trylater), other(UNKNOWN_FORMAT, tlv(0x30, tlv(0x04, b"other")))]
    token = carry(token, entries)
    with open(dst, "wb") as f:
        f.write(tlv(0x30, status + token))
    with open(token_dst, "wb") as f:
        f.write(token)


if __name__ == "__main__":
    if sys.argv[1] == "token":
        carry_token(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        main(*sys.argv[1:4])
