#!/usr/bin/env bash
# The verification of the two 200 MB benchmark documents (big.pdf: a stream of 200 MiB;
# big-contents.pdf: a /Contents of 100 MiB of hex) at two or more commits, each beside pdfsig in
# the same run. Each commit is built (Release, bench_verify only) in a worktree of its own under
# $WORK, with this tree's bench_verify source and document script laid over it, uncommitted, so
# that every build measures alike and knows the same documents. The documents are made once, by
# this tree's script, and every run reads them (VESKAPI_BENCH_PDFS). The runs alternate between the
# builds, the order turned every round, so that a load passing over the machine touches each.
# Printed: per document and run, ours and pdfsig in ms and their ratio, the ratio of their processor
# times (which a load that keeps processes waiting for a core moves less), the commits side by side,
# with the load average before each run; then the median ratios, and each against the first's.
#
# usage: scripts/bench-compare.sh BASE OTHER [OTHER ...]
# env:   RUNS      runs per commit (4)
#        MIN_TIME  Google Benchmark's --benchmark_min_time, seconds per benchmark (20: two or three
#                  verifications of big-contents.pdf)
#        FILTER    --benchmark_filter ('big': both documents)
#        JOBS      parallel build jobs (3)
#        WORK      worktrees, documents, logs and callgrind files (/tmp/bench-compare)
#        CALLGRIND 1: also one verification of each document per commit under callgrind, the commits
#                  at once (slow: some ten minutes for big-contents.pdf), with the instructions of
#                  the nesting bounds
# The worktrees stay for the next comparison: git worktree remove --force WORK/<commit>.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: scripts/bench-compare.sh BASE OTHER [OTHER ...]" >&2; exit 2; }
commits=()
for c in "$@"; do commits+=("$(git -C "$here" rev-parse --verify "$c^{commit}")"); done
RUNS=${RUNS:-4}
MIN_TIME=${MIN_TIME:-20}
FILTER=${FILTER:-big}
JOBS=${JOBS:-3}
WORK=${WORK:-/tmp/bench-compare}
overlay=(bench/verify.cpp bench/BenchChild.h bench/BenchFixtures.h bench/BenchMain.h tests/pki/make-pdfs.sh)
mkdir -p "$WORK"

tree_of() { echo "$WORK/${1:0:12}"; }

build() {
  local tree log="$WORK/build-${1:0:12}.log"
  tree=$(tree_of "$1")
  [ -d "$tree" ] || git -C "$here" worktree add --detach "$tree" "$1" >/dev/null 2>&1
  for f in "${overlay[@]}"; do cmp -s "$here/$f" "$tree/$f" || cp "$here/$f" "$tree/$f"; done
  echo "== building ${1:0:12} in $tree" >&2
  cmake -S "$tree" -B "$tree/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKAPI_BUILD_BENCH=ON \
    -DVESKAPI_BUILD_TESTS=OFF >"$log" 2>&1
  cmake --build "$tree/build-bench" -j "$JOBS" --target bench_verify >>"$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
}
for c in "${commits[@]}"; do build "$c"; done

docs="$WORK/docs"
if [ ! -f "$docs/pdfs/big-contents.pdf" ]; then
  echo "== documents in $docs" >&2
  rm -rf "$docs"
  bash "$here/tests/pki/make-pki.sh" "$docs/pki" >"$WORK/docs.log" 2>&1
  PDF_SET=bench PDF_PKI_DIR="$docs/pki" bash "$here/tests/pki/make-pdfs.sh" "$docs/pdfs" >>"$WORK/docs.log" 2>&1
fi
export VESKAPI_BENCH_PDFS="$docs/pdfs"

# One run: the summary's rows (document, signatures, ours and pdfsig ms and ratio, the same of
# processor time, of peak memory) as "round commit load document ours pdfsig ratio cpu-ratio" lines.
results="$WORK/results.txt"
: >"$results"
run() {
  local round=$1 commit=$2 load log
  load=$(awk '{print $1}' /proc/loadavg)
  log="$WORK/run-$round-${commit:0:7}.log"
  echo "== run $round, ${commit:0:12}, load $load" >&2
  "$(tree_of "$commit")/build-bench/bench/bench_verify" --benchmark_filter="$FILTER" \
    --benchmark_min_time="$MIN_TIME" >"$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
  awk -v r="$round" -v c="${commit:0:7}" -v load="$load" \
    '$1 ~ /\.pdf$/ && $1 !~ /\// && NF == 11 {print r, c, load, $1, $3, $4, $5, $8}' "$log" >>"$results"
}
n=${#commits[@]}
for round in $(seq 1 "$RUNS"); do
  for i in $(seq 0 $((n - 1))); do run "$round" "${commits[$(((round - 1 + i) % n))]}"; done
done

echo
echo "ms per verification, ratio ours / pdfsig, the same ratio of processor time; load: 1-minute average before the run"
/usr/bin/python3 - "$results" "${commits[@]}" <<'PY'
import statistics, sys
labels = [c[:7] for c in sys.argv[2:]]
by = {}
for line in open(sys.argv[1]):
    r, label, load, doc, ours, pdfsig, ratio, cpu = line.split()
    by.setdefault(doc, {}).setdefault(int(r), {})[label] = tuple(map(float, (ours, pdfsig, ratio, cpu, load)))
print("%-17s %3s" % ("document", "run") +
      "".join(" | %-7s %8s %8s %5s %5s %5s" % (l, "ours", "pdfsig", "ratio", "cpu", "load") for l in labels))
for doc, runs in by.items():
    for r in sorted(runs):
        print("%-17s %3d" % (doc, r) + "".join(" | %7s %8.1f %8.1f %5.2f %5.2f %5.1f" % ("", *runs[r][l])
                                               if l in runs[r] else " | %42s" % "-" for l in labels))
    for what, at in (("time", 2), ("processor time", 3)):
        medians = {l: statistics.median(runs[r][l][at] for r in runs if l in runs[r]) for l in labels}
        print("%-17s median ratio of %s: " % (doc, what) + ", ".join(
            "%s %.2f (%.2f of %s's)" % (l, m, m / medians[labels[0]], labels[0]) for l, m in medians.items()))
PY

[ "${CALLGRIND:-0}" = 1 ] || exit 0

# One verification per document and commit, as the benchmark's driver runs it. Instructions are
# immune to the machine's load.
mkdir -p "$docs/ca"
cp "$docs/pki/root.pem" "$docs/pki/inter.pem" "$docs/ca/"
echo
echo "instructions (callgrind Ir, millions) of one verification, in all and inclusive of: the file scan"
echo "before the parse (checkFileNesting), the nesting count of the device PoDoFo reads through"
echo "(NestingLexer::feed called from HeaderInputDevice::GetChar) and that device's GetChar as a whole"
printf "%-17s %-7s %10s %20s %20s %20s\n" document commit total checkFileNesting "feed (device)" GetChar
for doc in big.pdf big-contents.pdf; do
  # one process per commit at once: each is single-threaded, and its count does not depend on the load
  for commit in "${commits[@]}"; do
    out="$WORK/callgrind.${commit:0:7}.$doc.out"
    valgrind --tool=callgrind --callgrind-out-file="$out" "$(tree_of "$commit")/build-bench/bench/bench_verify" \
      --driver "$docs/pdfs/$doc" "$docs/ca" >/dev/null 2>"$out.err" &
  done
  wait
  for commit in "${commits[@]}"; do
    callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$WORK/callgrind.${commit:0:7}.$doc.out" 2>/dev/null |
      /usr/bin/python3 "$here/scripts/callgrind-shares.py" "$doc" "${commit:0:7}"
  done
done
echo "(callgrind files: $WORK/callgrind.*.out)"
