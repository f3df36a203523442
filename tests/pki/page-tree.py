#!/usr/bin/python3
"""Describes the page tree of a PDF as qpdf reads its objects, without qpdf's repairs.

usage: page-tree.py PDF

Prints "pages N depth D kids K" when the tree is sound and balanced: every node's /Count is the
number of pages under it, every kid's /Parent names its node, the root has no /Parent, no node is
reached twice, and every page stands D nodes deep; K is the most kids of a node. Otherwise prints
"fault: ..." naming the first fault found. The walk keeps its own stack, however deep the tree.
"""
import json
import subprocess
import sys


def main():
    pdf = sys.argv[1]
    run = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", pdf], capture_output=True)
    if run.returncode not in (0, 3):
        sys.exit("qpdf --json=2 %s: %s" % (pdf, run.stderr.decode(errors="replace")))
    found = json.loads(run.stdout)["qpdf"][1]

    def value(ref):
        entry = found.get("obj:" + ref)
        return entry.get("value") if entry else None

    trailer = found["trailer"]["value"]
    catalog = value(trailer["/Root"])
    root = catalog["/Pages"]
    if "/Parent" in value(root):
        print("fault: the root has a /Parent")
        return
    seen = set()
    depths = set()
    most = 0
    pages = 0
    # (reference, depth, whether its kids are counted): a node comes off the stack twice, and its
    # /Count is checked the second time.
    stack = [(root, 0, False)]
    counted = {}
    while stack:
        ref, depth, done = stack.pop()
        node = value(ref)
        if done:
            total = sum(counted[kid] for kid in node["/Kids"])
            if node.get("/Count") != total:
                print("fault: %s has /Count %s over %d pages" % (ref, node.get("/Count"), total))
                return
            counted[ref] = total
            continue
        if ref in seen:
            print("fault: %s reached twice" % ref)
            return
        seen.add(ref)
        if node.get("/Type") == "/Page":
            pages += 1
            depths.add(depth)
            counted[ref] = 1
            continue
        if node.get("/Type") != "/Pages":
            print("fault: %s is of /Type %s" % (ref, node.get("/Type")))
            return
        kids = node["/Kids"]
        most = max(most, len(kids))
        stack.append((ref, depth, True))
        for kid in reversed(kids):
            if value(kid).get("/Parent") != ref:
                print("fault: %s names %s as /Parent, not %s" % (kid, value(kid).get("/Parent"), ref))
                return
            stack.append((kid, depth + 1, False))
    if len(depths) != 1:
        print("fault: pages at depths %s" % sorted(depths))
        return
    print("pages %d depth %d kids %d" % (pages, depths.pop(), most))


if __name__ == "__main__":
    main()
