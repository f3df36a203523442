"""Reads `callgrind_annotate --inclusive=yes --tree=caller` and prints one row: the program's
instructions, and those of the PDF reader's nesting bounds and of the device PoDoFo's tokenizer
reads through, in millions and as shares of the whole.
usage: callgrind_annotate ... | callgrind-shares.py DOCUMENT COMMIT"""
import re
import sys

total = 0
inclusive = {"checkFileNesting": 0, "GetChar": 0}
device_feed = 0
callers = []
line_re = re.compile(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+([<*>]?)\s*(.*)")
for line in sys.stdin:
    if "PROGRAM TOTALS" in line:
        total = int(line.split()[0].replace(",", ""))
        continue
    m = line_re.match(line)
    if not m:
        callers = []
        continue
    ir, mark, what = int(m.group(1).replace(",", "")), m.group(2), m.group(3)
    if mark == "<":
        callers.append((ir, what))
        continue
    if mark != "*":
        continue
    if "vesk::pdf::checkFileNesting(" in what:
        inclusive["checkFileNesting"] += ir
    elif "HeaderInputDevice::GetChar(" in what:
        inclusive["GetChar"] += ir
    elif "vesk::pdf::NestingLexer::feed(" in what:
        device_feed += sum(c for c, name in callers if "HeaderInputDevice::GetChar(" in name)
    callers = []


def cell(v):
    return "%.1f (%.2f%%)" % (v / 1e6, 100.0 * v / total) if total else "-"


print("%-17s %-7s %10d %20s %20s %20s" % (sys.argv[1], sys.argv[2], total // 1000000,
                                           cell(inclusive["checkFileNesting"]), cell(device_feed),
                                           cell(inclusive["GetChar"])))
