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
"""

import os
import subprocess
import tempfile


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


def answer(pki, path, query):
    """The answer bytes for a query posted to `path`, or None when the path is none of ours or
    openssl failed."""
    if path == "/tsa":
        return reply(pki, query)
    if path == "/tsa-rogue":
        return reply(pki, query, "tsa_rogue")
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
