#!/usr/bin/python3
"""Timestamp answers of the loopback peer, made by `openssl ts -reply` as the authority of
tests/pki/make-tsa.sh (PKI_DIR/tsa/tsa.cnf, section tsa_config).

Variants, by the path the query was posted to:
  /tsa         the authority's answer to the query
  /tsa-other   a granted answer for another imprint (all zeros) and without a nonce
  /tsa-nonce   a granted answer to the query with its nonce changed
  /tsa-reject  the status rejection (the answer to an MD5 query, which the authority refuses)
  /tsa-forged  the authority's answer with the last byte of its token's signature changed
  /tsa-rogue   the answer of the rogue authority (section tsa_rogue: a TSA certified by the rogue CA)
  /tsa-second  the answer of a second authority of the PKI (section tsa_second: "Second TSA")
  /tsa-unknown-root  the answer of an authority under a root no store holds (section tsa_unknown)
  /tsa-noeku, /tsa-noncritical, /tsa-extra-purpose
               the authority's answer with its TSTInfo signed again by `openssl cms -sign -cades`
               as ee-noeku.pem (no extended key usage), tsa-noncritical.pem (timeStamping not
               critical) or tsa-extra.pem (timeStamping and emailProtection): `openssl ts -reply`
               itself refuses such signers
  /tsa-wrong-ess  the authority's answer whose signing-certificate attribute names inter.pem
               instead (tests/pki/cms-edit.py --ess-cert), signed again with the authority's key

Run as a program, it writes the answer of one path: tsa_answer.py PKI_DIR PATH QUERY_FILE OUT_FILE.
"""

import os
import subprocess
import sys
import tempfile

CMS_EDIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pki", "cms-edit.py")

# Signers of the re-signed answers, by path: certificate and key in PKI_DIR/tsa/.
RESIGNED = {
    "/tsa-noeku": ("ee-noeku.pem", "others.key"),
    "/tsa-noncritical": ("tsa-noncritical.pem", "others.key"),
    "/tsa-extra-purpose": ("tsa-extra.pem", "others.key"),
}


def der_element(buf, off):
    """(content start, end) of the DER element at `off` (definite lengths only)."""
    n, pos = buf[off + 1], off + 2
    if n & 0x80:
        k = n & 0x7F
        n, pos = int.from_bytes(buf[pos:pos + k], "big"), pos + k
    return pos, pos + n


def change_nonce(query):
    """The query with the last byte of its nonce changed: TimeStampReq { version, messageImprint,
    [reqPolicy], nonce, ... }."""
    start, end = der_element(query, 0)
    off = start
    while off < end:
        cstart, cend = der_element(query, off)
        if query[off] == 0x02 and off != start:  # the INTEGER after the version
            out = bytearray(query)
            out[cend - 1] ^= 0x01
            return bytes(out)
        off = cend
    return query


def openssl(args, cwd):
    r = subprocess.run(["openssl"] + args, cwd=cwd, capture_output=True)
    return r.returncode == 0


def reply(pki, query, section="tsa_config"):
    tsa = os.path.join(pki, "tsa")
    with tempfile.TemporaryDirectory() as t:
        q, r = os.path.join(t, "q.tsq"), os.path.join(t, "r.tsr")
        with open(q, "wb") as f:
            f.write(query)
        if not openssl(["ts", "-reply", "-config", "tsa.cnf", "-section", section, "-queryfile", q,
                        "-out", r], tsa) or not os.path.exists(r):
            return None
        with open(r, "rb") as f:
            return f.read()


def made_query(args):
    with tempfile.TemporaryDirectory() as t:
        q = os.path.join(t, "q.tsq")
        if not openssl(["ts", "-query"] + args + ["-cert", "-out", q], t):
            return None
        with open(q, "rb") as f:
            return f.read()


def der_children(buf):
    """The elements inside the element at 0, as bytes."""
    start, end = der_element(buf, 0)
    out, off = [], start
    while off < end:
        _, stop = der_element(buf, off)
        out.append(buf[off:stop])
        off = stop
    return out


def der_tlv(tag, content):
    n = len(content)
    if n < 0x80:
        return bytes([tag, n]) + content
    octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets + content


def with_token(response, edit):
    """The TimeStampResp `response` with its token replaced by edit(token directory, token file),
    which returns the new token's bytes, or None."""
    status, token = der_children(response)[:2]
    with tempfile.TemporaryDirectory() as t:
        path = os.path.join(t, "token.der")
        with open(path, "wb") as f:
            f.write(token)
        new = edit(t, path)
    return der_tlv(0x30, status + new) if new else None


def resigned(pki, query, cert, key):
    """The authority's answer with its TSTInfo signed again by `cert`."""
    tsa = os.path.join(pki, "tsa")
    good = reply(pki, query)

    def sign(t, token):
        info, out = os.path.join(t, "tstinfo.der"), os.path.join(t, "new.der")
        if not openssl(["cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in", token, "-out", info],
                       tsa):
            return None
        if not openssl(["cms", "-sign", "-binary", "-nodetach", "-cades", "-nosmimecap", "-md", "sha256",
                        "-econtent_type", "1.2.840.113549.1.9.16.1.4", "-in", info, "-signer", cert,
                        "-inkey", key, "-certfile", "chain.pem", "-outform", "DER", "-out", out], tsa):
            return None
        with open(out, "rb") as f:
            return f.read()

    return with_token(good, sign) if good else None


def wrong_ess(pki, query):
    """The authority's answer whose signing-certificate attribute names inter.pem."""
    good = reply(pki, query)

    def edit(t, token):
        inter, out = os.path.join(t, "inter.der"), os.path.join(t, "new.der")
        if not openssl(["x509", "-in", os.path.join(pki, "inter.pem"), "-outform", "DER", "-out", inter], t):
            return None
        r = subprocess.run(["/usr/bin/python3", CMS_EDIT, token, out, "--ess-cert", inter, "--key",
                            os.path.join(pki, "tsa", "tsa.key")], capture_output=True)
        if r.returncode != 0:
            return None
        with open(out, "rb") as f:
            return f.read()

    return with_token(good, edit) if good else None


def answer(pki, path, query):
    """The answer bytes for a query posted to `path`, or None when the path is none of ours or
    openssl failed."""
    if path == "/tsa":
        return reply(pki, query)
    if path == "/tsa-rogue":
        return reply(pki, query, "tsa_rogue")
    if path == "/tsa-second":
        return reply(pki, query, "tsa_second")
    if path == "/tsa-unknown-root":
        return reply(pki, query, "tsa_unknown")
    if path in RESIGNED:
        return resigned(pki, query, *RESIGNED[path])
    if path == "/tsa-wrong-ess":
        return wrong_ess(pki, query)
    if path == "/tsa-other":
        other = made_query(["-digest", "00" * 32, "-sha256", "-no_nonce"])
        return reply(pki, other) if other else None
    if path == "/tsa-nonce":
        return reply(pki, change_nonce(query))
    if path == "/tsa-reject":
        md5 = made_query(["-digest", "00" * 16, "-md5"])
        return reply(pki, md5) if md5 else None
    if path == "/tsa-forged":
        good = reply(pki, query)
        if not good:
            return None
        # The SignerInfo's signature is the token's last element, and the token the answer's.
        return good[:-1] + bytes([good[-1] ^ 0x01])
    return None


if __name__ == "__main__":
    with open(sys.argv[3], "rb") as q:
        made = answer(sys.argv[1], sys.argv[2], q.read())
    if made is None:
        sys.exit("no answer for " + sys.argv[2])
    with open(sys.argv[4], "wb") as out:
        out.write(made)
