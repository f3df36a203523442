#!/usr/bin/python3
"""Tells what became of the objects of a PDF in PDFs written from it, as qpdf reads them: one
`qpdf --json=2` call per file, every object with its stream data decoded where qpdf can.

usage: kept-objects.py OLD NEW...

For each object that OLD has in use (every number qpdf lists, whether anything refers to it or
not) and that a NEW has in another form, one line, NEW and a tab before what it says:

  NEW changed N       the new version holds everything the old one held: a dictionary every old
                      key with a value that holds the old value, an array every old item at its
                      place (it may grow at its end), a stream its dictionary so and the same data
  NEW lost N: WHERE   it does not; WHERE names the first place that differs
  NEW lost trailer: WHERE
                      the trailer's /Root, /Info or /Encrypt names another object than OLD's
                      (the other trailer entries change with every update; an /Info where OLD has
                      none is new, the document information an update adds)

A NEW that keeps every object as it was gets no line. Exits 2 when qpdf cannot read a file.
"""
import json
import subprocess
import sys


def objects(path):
    run = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline", path],
                         capture_output=True)
    # 3: qpdf read the file with warnings; qpdf --check is the test's judge of those.
    if run.returncode not in (0, 3):
        sys.stderr.write("qpdf --json=2 %s: %s\n" % (path, run.stderr.decode(errors="replace")))
        sys.exit(2)
    found = json.loads(run.stdout)["qpdf"][1]
    trailer = found.pop("trailer", {}).get("value", {})
    in_use = {key[4:]: value for key, value in found.items()
              if key.startswith("obj:") and value.get("value", 0) is not None}
    return in_use, trailer


def differs(old, new, where):
    """The first place where `new` does not hold `old`, or None when it does."""
    if isinstance(old, dict):
        if not isinstance(new, dict):
            return "%s is no longer a dictionary" % where
        for key, value in old.items():
            if key not in new:
                return "%s%s is gone" % (where, key)
            found = differs(value, new[key], where + key)
            if found:
                return found
        return None
    if isinstance(old, list):
        if not isinstance(new, list):
            return "%s is no longer an array" % where
        if len(new) < len(old):
            return "%s has %d items, had %d" % (where, len(new), len(old))
        for i, value in enumerate(old):
            found = differs(value, new[i], "%s[%d]" % (where, i))
            if found:
                return found
        return None
    if old != new:
        return "%s is %s, was %s" % (where or "the value", json.dumps(new)[:80], json.dumps(old)[:80])
    return None


def lost(old, new):
    """Where the new version of an object does not hold the old one, or None."""
    if "stream" in old:
        if "stream" not in new:
            return "no longer a stream"
        if old["stream"].get("data") != new["stream"].get("data"):
            return "the stream data differ"
        return differs(old["stream"]["dict"], new["stream"]["dict"], "")
    if "stream" in new:
        return "now a stream"
    return differs(old["value"], new["value"], "")


def number(key):
    return int(key.split()[0])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    old, old_trailer = objects(sys.argv[1])
    for path in sys.argv[2:]:
        new, new_trailer = objects(path)
        for key in ("/Root", "/Info", "/Encrypt"):
            if key == "/Info" and key not in old_trailer:
                continue
            if old_trailer.get(key) != new_trailer.get(key):
                print("%s\tlost trailer: %s is %s, was %s"
                      % (path, key, new_trailer.get(key), old_trailer.get(key)))
        for key in sorted(old, key=number):
            if old[key] == new.get(key):
                continue
            where = lost(old[key], new[key]) if key in new else "no longer in use"
            if where:
                print("%s\tlost %d: %s" % (path, number(key), where))
            else:
                print("%s\tchanged %d" % (path, number(key)))


main()
