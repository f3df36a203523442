#!/usr/bin/python3
"""Exit 0 when every test of ctest's last failed run failed only because LeakSanitizer's own
thread tracer crashed at the program's exit, 1 otherwise.

The tracer of clang 14's LeakSanitizer now and then dies with "Tracer caught signal 11" while it
stops the threads for the leak check at exit, after every case of the program has passed; it
reports no leak and says nothing of our code. Such a test may run once more. A test whose output
shows a failed case, a sanitizer report or anything but that crash is a real failure.

usage: lsan-tracer-only.py <build directory>
"""

import pathlib
import re
import sys

CRASH = ("Tracer caught signal", "LeakSanitizer has encountered a fatal error")
REAL = ("[  FAILED  ]", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
        "SUMMARY: ")


def outputs(log: str) -> dict:
    """Each test's output in LastTest.log, by name."""
    found = {}
    for m in re.finditer(r'^\d+/\d+ Testing: (\S+)\n(.*?)^"\1" end time:', log, re.S | re.M):
        found[m.group(1)] = m.group(2)
    return found


def main() -> int:
    temporary = pathlib.Path(sys.argv[1]) / "Testing" / "Temporary"
    try:
        failed = [line.split(":", 1)[1].strip()
                  for line in (temporary / "LastTestsFailed.log").read_text().splitlines() if ":" in line]
        log = (temporary / "LastTest.log").read_text(errors="replace")
    except OSError:
        return 1
    if not failed:
        return 1
    found = outputs(log)
    for name in failed:
        text = found.get(name)
        if text is None or "[  PASSED  ]" not in text:
            return 1
        if not all(mark in text for mark in CRASH) or any(mark in text for mark in REAL):
            return 1
        print(f"{name}: every case passed; LeakSanitizer's tracer crashed at exit", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
