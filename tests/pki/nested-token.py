#!/usr/bin/python3
"""A timestamp response whose token's signer holds, as an unsigned attribute, a timestamp token
whose signer holds one in turn, DEPTH tokens deep (the innermost holds none). The nested tokens are
the smallest SignedData that parse (no certificates, an empty signature), so each level costs some
ninety bytes; nothing of them is signed, so the outer token still verifies as it did.

usage: nested-token.py IN.tsr DEPTH OUT.tsr

IN.tsr is a granted TimeStampResp with definite lengths (as openssl ts -reply writes it).
"""
import sys

TIMESTAMP_TOKEN = bytes.fromhex("060b2a864886f70d010910020e")  # id-aa-timeStampToken
SIGNED_DATA = bytes.fromhex("06092a864886f70d010702")
TST_INFO = bytes.fromhex("060b2a864886f70d0109100104")


def head(tag, length):
    if length < 0x80:
        return bytes([tag, length])
    octets = length.to_bytes((length.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets


def tlv(tag, content):
    return head(tag, len(content)) + content


def parse(buf, off):
    """(tag, content start, end) of the element at off."""
    n = buf[off + 1]
    pos = off + 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(buf[pos:pos + k], "big")
        pos += k
    return buf[off], pos, pos + n


def children(buf, start, end):
    out, pos = [], start
    while pos < end:
        _, s, e = parse(buf, pos)
        out.append((pos, s, e))
        pos = e
    return out


# The parts of a nested token before its unsigned attribute's value, innermost last: each wraps the
# one below as prefix + inner, so the whole is the prefixes in order and then the innermost.
SIGNER_FIXED = (tlv(0x02, b"\x01") + tlv(0x30, tlv(0x30, b"") + tlv(0x02, b"\x01")) +
                tlv(0x30, bytes.fromhex("0609608648016503040201")) +
                tlv(0x30, bytes.fromhex("06092a864886f70d01010b")) + tlv(0x04, b""))
SIGNED_FIXED = tlv(0x02, b"\x03") + tlv(0x31, b"") + tlv(0x30, TST_INFO)


def token_prefix(inner_length):
    """The bytes of a nested token that come before an inner token of `inner_length` bytes."""
    attr_set = inner_length
    attr = len(TIMESTAMP_TOKEN) + len(head(0x31, attr_set)) + attr_set
    attrs = len(head(0x30, attr)) + attr
    signer = len(SIGNER_FIXED) + len(head(0xA1, attrs)) + attrs
    infos = len(head(0x30, signer)) + signer
    signed = len(SIGNED_FIXED) + len(head(0x31, infos)) + infos
    explicit = len(head(0x30, signed)) + signed
    info = len(SIGNED_DATA) + len(head(0xA0, explicit)) + explicit
    return (head(0x30, info) + SIGNED_DATA + head(0xA0, explicit) + head(0x30, signed) + SIGNED_FIXED +
            head(0x31, infos) + head(0x30, signer) + SIGNER_FIXED + head(0xA1, attrs) + head(0x30, attr) +
            TIMESTAMP_TOKEN + head(0x31, attr_set))


def nested(depth):
    """The prefixes (outermost first) and the innermost token of a nest of `depth` tokens."""
    innermost = tlv(0x30, SIGNED_DATA + tlv(0xA0, tlv(0x30, SIGNED_FIXED + tlv(0x31, tlv(0x30, SIGNER_FIXED)))))
    prefixes, length = [], len(innermost)
    for _ in range(depth - 1):
        prefix = token_prefix(length)
        prefixes.append(prefix)
        length += len(prefix)
    prefixes.reverse()
    return prefixes, innermost, length


def main(src, depth, dst):
    resp = open(src, "rb").read()
    prefixes, innermost, nest_length = nested(int(depth))
    # resp: SEQUENCE { status, token ContentInfo { type, [0] { SignedData { ..., signerInfos } } } }
    _, rs, re_ = parse(resp, 0)
    status, token = children(resp, rs, re_)
    _, ts, te = parse(resp, token[0])
    _, wrapper = children(resp, ts, te)
    _, ws, we = parse(resp, wrapper[0])
    sd = children(resp, ws, we)[0]
    sd_parts = children(resp, sd[1], sd[2])
    infos = sd_parts[-1]
    si = children(resp, infos[1], infos[2])[0]
    si_parts = [resp[a:e] for a, _, e in children(resp, si[1], si[2])]
    if si_parts[-1][0] == 0xA1:
        raise SystemExit("the token's signer has unsigned attributes already")
    attr_value = nest_length
    attr = len(TIMESTAMP_TOKEN) + len(head(0x31, attr_value)) + attr_value
    attrs = len(head(0x30, attr)) + attr
    # The signer with the attribute appended, as head bytes before the nest (the nest ends it all).
    signer_fixed = b"".join(si_parts)
    signer = len(signer_fixed) + len(head(0xA1, attrs)) + attrs
    infos_len = len(head(0x30, signer)) + signer
    sd_fixed = b"".join(resp[a:e] for a, _, e in sd_parts[:-1])
    signed = len(sd_fixed) + len(head(0x31, infos_len)) + infos_len
    explicit = len(head(0x30, signed)) + signed
    token_type = resp[children(resp, ts, te)[0][0]:children(resp, ts, te)[0][2]]
    info = len(token_type) + len(head(0xA0, explicit)) + explicit
    status_bytes = resp[status[0]:status[2]]
    total = len(status_bytes) + len(head(0x30, info)) + info
    with open(dst, "wb") as out:
        out.write(head(0x30, total) + status_bytes + head(0x30, info) + token_type + head(0xA0, explicit) +
                  head(0x30, signed) + sd_fixed + head(0x31, infos_len) + head(0x30, signer) + signer_fixed +
                  head(0xA1, attrs) + head(0x30, attr) + TIMESTAMP_TOKEN + head(0x31, attr_value))
        for prefix in prefixes:
            out.write(prefix)
        out.write(innermost)


if __name__ == "__main__":
    main(*sys.argv[1:4])
