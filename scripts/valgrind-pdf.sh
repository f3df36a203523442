#!/usr/bin/env bash
# valgrind memcheck over the PDF documents the project knows: every PDF the tests made (the fixture
# cache of the normal build) and every file of the PDF fuzz corpora, each through verification and
# an invisible signature with a software key (vesk_pdf_drive, tests/tools/PdfDrive.cpp). Prints per
# file the errors by kind, then the totals by kind, the suppressions that matched, and the places
# where uninitialised values were made (--track-origins=yes), most frequent first. Run by hand; the
# test command does not run it. From a fresh clone it installs what is missing (scripts/setup.sh,
# valgrind among it), configures the normal build as scripts/test.sh does, and builds the driver
# alone.
#
# usage: scripts/valgrind-pdf.sh [OUT]
#   OUT    where valgrind's reports go (default build/valgrind-pdf-<time>): xml/<n>.xml for each
#          file (the stacks of every error and of its origin), out/<n>.txt the driver's output,
#          files.txt the list, summary.txt what is printed
# env:
#   BUILD                   the normal build (default build; configured here as scripts/test.sh
#                           configures it when it has not been yet)
#   VESKAPI_FIXTURE_CACHE   the fixture cache (default BUILD/fixture-cache, which the tests fill:
#                           without it, only the corpora are checked)
#   JOBS                    files checked at once (default: the number of cores)
#   CORPORA                 the fuzz corpora checked (default "pdf_signatures pdf_utilities
#                           pdf_write_roads"; "" for none)
#
# Exit status 0 when no file showed an error that scripts/valgrind-pdf.supp does not name (an
# invalid access, an uninitialised value, a leak of any kind, a crash of the driver), else 1; 2 when
# it could not run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-build}
CACHE=${VESKAPI_FIXTURE_CACHE:-$BUILD/fixture-cache}
JOBS=${JOBS:-$(nproc)}
CORPORA=${CORPORA-pdf_signatures pdf_utilities pdf_write_roads}
OUT=${1:-$BUILD/valgrind-pdf-$(date -u +%Y%m%dT%H%M%SZ)}
# Exit status of valgrind when it found an error; the driver's own is 0 or 2 (usage).
ERROR_EXIT=99

cannot() { echo "valgrind-pdf: cannot $*" >&2; exit 2; }
./scripts/setup.sh >/dev/null || cannot "install the packages the build needs"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKAPI_LINKER=lld \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DVESKAPI_BUILD_TESTS=ON -DVESKAPI_BUILD_BENCH=ON >/dev/null || cannot "configure $BUILD"
fi
cmake --build "$BUILD" -j4 --target vesk_pdf_drive || cannot "build vesk_pdf_drive in $BUILD"
DRIVE=$(cd "$BUILD" && pwd)/tests/vesk_pdf_drive
[ -d "$CACHE" ] || echo "note: no fixture cache at $CACHE (the tests make it); the corpora alone are checked" >&2

mkdir -p "$OUT/xml" "$OUT/out"
OUT=$(cd "$OUT" && pwd)
# Each document once: the corpora share many files, and the cache holds copies for each settings.
{
  if [ -d "$CACHE" ]; then find "$CACHE" -type f -name '*.pdf' | sort; fi
  for corpus in $CORPORA; do
    if [ -d "fuzz/corpus/$corpus" ]; then find "fuzz/corpus/$corpus" -type f | sort; fi
  done
} | while IFS= read -r f; do printf '%s %s\n' "$(sha1sum <"$f" | cut -c1-40)" "$f"; done |
  awk '!seen[$1]++ { sub(/^[^ ]+ /, ""); print }' >"$OUT/files.txt"
echo "valgrind memcheck: $(wc -l <"$OUT/files.txt") documents, $JOBS at a time, into $OUT"

# glibc's AVX2 string functions read whole vectors past the end of a string, which memcheck
# reports as invalid reads: the portable ones are used instead.
check_one() {
  local n=$1 file=$2 status=0
  GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 valgrind --tool=memcheck --track-origins=yes \
    --error-exitcode="$ERROR_EXIT" --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,possible --num-callers=50 \
    --suppressions="$ROOT/scripts/valgrind-pdf.supp" \
    --xml=yes --xml-file="$OUT/xml/$n.xml" --log-file="$OUT/out/$n.valgrind" \
    "$DRIVE" "$file" >"$OUT/out/$n.txt" 2>&1 || status=$?
  echo "$status" >"$OUT/out/$n.status"
}
export -f check_one
export OUT DRIVE ROOT ERROR_EXIT
nl -ba -w1 -s' ' "$OUT/files.txt" | xargs -d '\n' -P "$JOBS" -I{} bash -c 'check_one "${1%% *}" "${1#* }"' _ {}

/usr/bin/python3 - "$OUT" <<'PY' | tee "$OUT/summary.txt"
import collections, os, sys, xml.etree.ElementTree as ET

out = sys.argv[1]
files = open(os.path.join(out, "files.txt")).read().splitlines()
# valgrind's kinds of error, in the columns of the per-file lines; any other kind counts as "other"
# there and under its own name in the totals.
KINDS = {"InvalidRead": "invalid read", "InvalidWrite": "invalid write",
         "UninitCondition": "uninitialised", "UninitValue": "uninitialised", "SyscallParam": "uninitialised"}
COLUMNS = ["invalid read", "invalid write", "uninitialised", "other"]
LEAKS = {"Leak_DefinitelyLost": "definite", "Leak_IndirectlyLost": "indirect", "Leak_PossiblyLost": "possible"}

def frame(f):
    fn = f.findtext("fn") or f.findtext("obj") or "?"
    where = f.findtext("file")
    return "%s (%s:%s)" % (fn, where, f.findtext("line")) if where else fn

def leak_text(leaks):
    return "leaks " + ", ".join("%s %d B in %d" % (k, leaks[k + " bytes"], leaks[k + " blocks"])
                                for k in LEAKS.values())

columns = collections.Counter()
kinds = collections.Counter()
kind_files = collections.Counter()
leaks_total = collections.Counter()
suppressed = collections.Counter()
suppressed_files = collections.Counter()
origins = collections.Counter()
origin_files = collections.defaultdict(set)
failed = 0
for n, path in enumerate(files, 1):
    status = open(os.path.join(out, "out", "%d.status" % n)).read().strip()
    try:
        root = ET.parse(os.path.join(out, "xml", "%d.xml" % n)).getroot()
    except (ET.ParseError, FileNotFoundError):
        print("%s: no report (valgrind status %s)" % (path, status))
        failed += 1
        continue
    counts = collections.Counter()
    leaks = collections.Counter()
    occurrences = {}
    if root.find("errorcounts") is not None:
        occurrences = {p.findtext("unique"): int(p.findtext("count")) for p in root.find("errorcounts")}
    if root.find("suppcounts") is not None:
        for p in root.find("suppcounts"):
            suppressed[p.findtext("name")] += int(p.findtext("count"))
            suppressed_files[p.findtext("name")] += 1
    errors = root.findall("error")
    for e in errors:
        kind = e.findtext("kind")
        if kind in LEAKS:
            leaks[LEAKS[kind] + " bytes"] += int(e.findtext("xwhat/leakedbytes") or 0)
            leaks[LEAKS[kind] + " blocks"] += int(e.findtext("xwhat/leakedblocks") or 0)
            kinds[kind] += 1
            continue
        count = occurrences.get(e.findtext("unique"), 1)
        column = KINDS.get(kind, "other")
        counts[column] += count
        kinds[kind] += count
        if column == "uninitialised":
            stacks = e.findall("stack")
            at = [frame(f) for f in stacks[0].findall("frame")[:3]] if stacks else []
            made = e.findtext("auxwhat") or "origin unknown"
            origin = [frame(f) for f in stacks[1].findall("frame")[:4]] if len(stacks) > 1 else []
            key = (kind, " <- ".join(at), made, " <- ".join(origin))
            origins[key] += count
            origin_files[key].add(path)
    for kind in {e.findtext("kind") for e in errors}:
        kind_files[kind] += 1
    columns.update(counts)
    leaks_total.update(leaks)
    # Any error the suppressions do not name fails the document, whatever valgrind's status says.
    bad = status != "0" or bool(errors)
    failed += bad
    print("%s: %s; %s%s" % (path, ", ".join("%s %d" % (c, counts[c]) for c in COLUMNS), leak_text(leaks),
                            "" if not bad else " (valgrind status %s)" % status))

print()
print("totals over %d documents (%d with errors): %s; %s" % (
    len(files), failed, ", ".join("%s %d" % (c, columns[c]) for c in COLUMNS), leak_text(leaks_total)))
print("errors by kind (occurrences, documents):%s" % ("" if kinds else " none"))
for kind, count in sorted(kinds.items()):
    print("%7d %4d  %s" % (count, kind_files[kind], kind))
print("suppressed (occurrences, documents):%s" % ("" if suppressed else " none"))
for name, count in suppressed.most_common():
    print("%7d %4d  %s" % (count, suppressed_files[name], name))
if origins:
    print()
    print("uninitialised values by place and origin (occurrences, documents):")
    for key, count in origins.most_common():
        kind, at, made, origin = key
        print("%7d %4d  %s at %s\n              %s: %s" % (count, len(origin_files[key]), kind, at, made, origin))
sys.exit(1 if failed else 0)
PY
