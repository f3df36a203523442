#!/usr/bin/python3
"""Prints the document security store of a PDF as qpdf reads it, one line per stream reference:

  Certs|OCSPs|CRLs <base64 of the decoded stream data>
  VRI <key> Cert|OCSP|CRL <base64 of the decoded stream data>

and, per signature in the order of the file, "SIG <upper-case hex SHA-1 of its /Contents>".

usage: dss-read.py PDF
"""
import base64
import hashlib
import json
import subprocess
import sys

doc = json.loads(subprocess.run(
    ["qpdf", "--json=2", "--json-stream-data=inline", "--decode-level=generalized", sys.argv[1]],
    check=False, capture_output=True).stdout)
objects = doc["qpdf"][1]


def resolve(value):
    if isinstance(value, str) and value.endswith(" R"):
        entry = objects.get("obj:" + value, {})
        return entry.get("value", entry.get("stream"))
    return value


def data(ref):
    stream = objects.get("obj:" + ref, {}).get("stream", {})
    return stream.get("data", "?")


def streams(array):
    return [data(r) for r in (resolve(array) or [])]


root = resolve(objects["trailer"]["value"]["/Root"])
dss = resolve(root.get("/DSS")) or {}
for key in ("/Certs", "/OCSPs", "/CRLs"):
    for d in streams(dss.get(key)):
        print(key[1:], d)
for name, entry in sorted((resolve(dss.get("/VRI")) or {}).items()):
    entry = resolve(entry)
    for key in ("/Cert", "/OCSP", "/CRL"):
        for d in streams(entry.get(key)):
            print("VRI", name[1:], key[1:], d)

# Signatures in the order of the file: qpdf numbers objects, so order them by their offset.
raw = open(sys.argv[1], "rb").read()
sigs = []
for ref, entry in objects.items():
    value = entry.get("value")
    if isinstance(value, dict) and value.get("/Type") == "/Sig" or \
            isinstance(value, dict) and "/ByteRange" in value and "/Contents" in value:
        contents = value["/Contents"]
        hexdata = contents[2:] if contents.startswith("b:") else contents[2:].encode().hex()
        number = ref.split(":")[1].split(" ")[0]
        sigs.append((raw.find(("\n%s 0 obj" % number).encode()), hexdata))
for _, hexdata in sorted(sigs):
    print("SIG", hashlib.sha1(bytes.fromhex(hexdata)).hexdigest().upper())
