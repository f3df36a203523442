#!/usr/bin/python3
"""Rewrites the key-derivation costs of a PKCS#12 file made by `openssl pkcs12 -export`, for
hostile test inputs that openssl would take as long to make as anyone takes to open them.

usage: p12-counts.py IN OUT [--mac N] [--pbe N] [--copies N]

  --mac N     the MAC's iteration count
  --pbe N     the count of every password-based encryption of the file (its encrypted safes and
              shrouded key bags; PKCS#12 and PKCS#5 v1 parameters and PBKDF2 alike)
  --copies N  every encrypted safe N times over in the authenticated safe

Nothing is computed again: the MAC no longer matches the file, which only a derivation at the
new count can find out, and the copies decrypt as the original does. Only definite lengths are
read (openssl writes DER).
"""
import sys


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + head + content


def element(buf, off):
    """(tag, content start, end) of the element at off, or None when it does not fit."""
    if off + 2 > len(buf):
        return None
    tag, n, pos = buf[off], buf[off + 1], off + 2
    if n & 0x80:
        k = n & 0x7F
        if k == 0 or k > 4 or pos + k > len(buf):
            return None
        n = int.from_bytes(buf[pos:pos + k], "big")
        pos += k
    if pos + n > len(buf):
        return None
    return tag, pos, pos + n


def elements(buf):
    """The elements that make up buf exactly, or None."""
    out, off = [], 0
    while off < len(buf):
        e = element(buf, off)
        if e is None:
            return None
        out.append((e[0], buf[e[1]:e[2]]))
        off = e[2]
    return out


class Node:
    """A DER element: constructed ones and OCTET STRINGs that hold DER have children."""

    def __init__(self, tag, content):
        self.tag, self.content, self.children = tag, content, None
        inner = None
        if tag & 0x20:
            inner = elements(content)
        elif tag == 0x04 and len(content) >= 32 and content[0] == 0x30:
            inner = elements(content)  # an authenticated safe, safe contents, a certificate
        if inner is not None:
            self.children = [Node(t, c) for t, c in inner]

    def encode(self):
        if self.children is None:
            return tlv(self.tag, self.content)
        return tlv(self.tag, b"".join(c.encode() for c in self.children))


def integer(value):
    return Node(0x02, value.to_bytes(value.bit_length() // 8 + 1, "big"))


def set_pbe_counts(node, count):
    """Every INTEGER right after an OCTET STRING in a SEQUENCE: the count beside a salt."""
    if node.children is None:
        return
    if node.tag == 0x30:
        for i in range(1, len(node.children)):
            if node.children[i].tag == 0x02 and node.children[i - 1].tag == 0x04 \
                    and node.children[i - 1].children is None:
                node.children[i] = integer(count)
    for c in node.children:
        set_pbe_counts(c, count)


ENCRYPTED_DATA = bytes.fromhex("06092a864886f70d010706")  # the OID 1.2.840.113549.1.7.6


def main():
    args = sys.argv[1:]
    src, dst, opts = args[0], args[1], dict(zip(args[2::2], args[3::2]))
    pfx = Node(0x30, elements(open(src, "rb").read())[0][1])
    auth_safe = pfx.children[1].children[1].children[0]  # ContentInfo [0] OCTET STRING
    safes = auth_safe.children[0]  # AuthenticatedSafe: SEQUENCE OF ContentInfo
    if "--copies" in opts:
        copies = []
        for safe in safes.children:
            n = int(opts["--copies"]) if safe.children[0].encode() == ENCRYPTED_DATA else 1
            copies.extend([safe] * n)
        safes.children = copies
    if "--pbe" in opts:
        set_pbe_counts(auth_safe, int(opts["--pbe"]))
    if "--mac" in opts:
        mac_data = pfx.children[2]
        if len(mac_data.children) == 3:
            mac_data.children[2] = integer(int(opts["--mac"]))
        else:
            mac_data.children.append(integer(int(opts["--mac"])))
    open(dst, "wb").write(pfx.encode())


main()
