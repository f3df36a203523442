#!/usr/bin/python3
"""What no installed font can draw, by fontconfig's command line and Python's Unicode database.

  undrawable.py FIRST LAST STEP [CODE ...]     (hexadecimal code points, a decimal step)

Prints two lines:
  the number of private-use characters (category Co) that no installed font has, of FIRST..LAST:
  every STEP-th from FIRST, and the first and last 512;
  for each CODE, 1 when it is a control, a separator or a surrogate (Cc, Zl, Zp, Cs) or no
  installed font has it, else 0, separated by spaces.
"""
import bisect
import subprocess
import sys
import unicodedata

covered = []
listing = subprocess.run(["fc-list", "--format", "%{charset}\n"], capture_output=True, text=True,
                         check=True).stdout
for line in listing.splitlines():
    for part in line.split():
        low, _, high = part.partition("-")
        covered.append((int(low, 16), int(high or low, 16)))
covered.sort()
# Merged into disjoint ranges, looked up by bisection.
merged = []
for low, high in covered:
    if merged and low <= merged[-1][1] + 1:
        merged[-1][1] = max(merged[-1][1], high)
    else:
        merged.append([low, high])
starts = [low for low, _ in merged]


def has_font(c):
    i = bisect.bisect_right(starts, c) - 1
    return i >= 0 and merged[i][0] <= c <= merged[i][1]


def category(c):
    return "Cs" if 0xD800 <= c <= 0xDFFF else unicodedata.category(chr(c))


first, last, step = int(sys.argv[1], 16), int(sys.argv[2], 16), int(sys.argv[3])
drawn = (c for c in range(first, last + 1) if c - first < 512 or last - c < 512 or (c - first) % step == 0)
print(sum(1 for c in drawn if category(c) == "Co" and not has_font(c)))
print(" ".join("1" if category(c) in ("Cc", "Zl", "Zp", "Cs") or not has_font(c) else "0"
               for c in (int(a, 16) for a in sys.argv[4:])))
