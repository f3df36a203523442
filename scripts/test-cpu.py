#!/usr/bin/python3
"""Runs the tests of a build as CTest would, and reports the processor time each one took.

On a machine shared with other work the wall-clock time of a test wanders with the load; the
processor time of a test and of every process it waited for (user and system, from wait4) is what
a run on two cores pays for it, whatever else runs beside it.

usage: scripts/test-cpu.py BUILD_DIR [-j N] [-o FILE.tsv] [CTEST_ARGS...]
  CTEST_ARGS select tests as for ctest (-R REGEX, -L LABEL, -E REGEX, -LE LABEL).
  Prints the costliest tests and the total; FILE.tsv gets one line a test:
  name, exit status, wall seconds, user seconds, system seconds.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import threading
import time


def tests_of(build, ctest_args):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1", *ctest_args],
                         check=True, capture_output=True, text=True).stdout
    tests = []
    for t in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        env = dict(os.environ)
        for item in props.get("ENVIRONMENT", []):
            name, _, value = item.partition("=")
            env[name] = value
        tests.append({"name": t["name"], "command": t["command"], "env": env,
                      "cwd": props.get("WORKING_DIRECTORY", build),
                      "timeout": float(props.get("TIMEOUT", 0) or 0),
                      "cost": float(props.get("COST", 0) or 0)})
    return tests


def run_one(test, default_timeout):
    start = time.monotonic()
    proc = subprocess.Popen(test["command"], cwd=test["cwd"], env=test["env"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    limit = test["timeout"] or default_timeout
    timer = threading.Timer(limit, lambda: os.killpg(proc.pid, signal.SIGKILL)) if limit else None
    if timer:
        timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    if timer:
        timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    return (proc.returncode, time.monotonic() - start, usage.ru_utime, usage.ru_stime)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=2)
    parser.add_argument("-o", dest="output")
    parser.add_argument("--timeout", type=float, default=900)
    parser.add_argument("--top", type=int, default=40)
    args, ctest_args = parser.parse_known_args()
    tests = tests_of(os.path.abspath(args.build), ctest_args)
    # The costliest first, as CTest orders them, so that a long test does not run alone at the end.
    tests.sort(key=lambda t: -t["cost"])
    results = {}
    lock = threading.Lock()
    queue = list(tests)

    def worker():
        while True:
            with lock:
                if not queue:
                    return
                test = queue.pop(0)
            outcome = run_one(test, args.timeout)
            with lock:
                results[test["name"]] = outcome
                status, wall, user, system = outcome
                mark = "" if status == 0 else f"  FAILED ({status})"
                print(f"{len(results):4}/{len(tests)} {test['name']:60} {user + system:8.2f} s{mark}",
                      flush=True)

    threads = [threading.Thread(target=worker) for _ in range(args.j)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    rows = sorted(results.items(), key=lambda r: -(r[1][2] + r[1][3]))
    if args.output:
        with open(args.output, "w") as f:
            for name, (status, wall, user, system) in rows:
                f.write(f"{name}\t{status}\t{wall:.2f}\t{user:.2f}\t{system:.2f}\n")
    print(f"\n{'test':60} {'cpu s':>8} {'wall s':>8}")
    for name, (status, wall, user, system) in rows[:args.top]:
        print(f"{name:60} {user + system:8.2f} {wall:8.2f}")
    total = sum(u + s for _, (_, _, u, s) in rows)
    failed = [name for name, r in rows if r[0] != 0]
    print(f"\n{len(rows)} tests, {total:.1f} s of processor time ({total / 60:.1f} min), "
          f"{len(failed)} failed{': ' + ' '.join(failed) if failed else ''}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
