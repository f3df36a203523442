#!/usr/bin/env bash
# The verification of benchmark documents (by default the two of 200 MB, big.pdf: a stream of
# 200 MiB; big-contents.pdf: a /Contents of 100 MiB of hex) at two or more commits, each beside
# pdfsig in the same run. Each commit is built (Release, bench_verify, and bench_signing with
# SIGNING=1) in a worktree of its own under $WORK, with this tree's benchmark sources and document
# script laid over it, uncommitted, so that every build measures alike and knows the same documents.
# The documents are made once, by this tree's script, and every run reads them (VESKAPI_BENCH_PDFS).
# The runs alternate between the builds, the order turned every round, so that a load passing over
# the machine touches each.
# Printed: per document and run, ours and pdfsig in ms and their ratio, the ratio of their processor
# times (which a load that keeps processes waiting for a core moves less), the commits side by side,
# with the load average before each run; then per commit the medians of ours and pdfsig in ms, of
# both ratios (each also against the first commit's) and the highest peak of each side in MiB.
#
# usage: scripts/bench-compare.sh BASE OTHER [OTHER ...]
# env:   RUNS      runs per commit (4)
#        MIN_TIME  Google Benchmark's --benchmark_min_time, seconds per benchmark (20: two or three
#                  verifications of big-contents.pdf)
#        FILTER    --benchmark_filter of bench_verify ('big': both 200 MB documents; e.g.
#                  '/(pdfsig|big|trunc)' for the documents signed by pdfsig and the cut ones too:
#                  the slash keeps 'pdfsig' from matching every benchmark of the peer; '/objstm'
#                  for the two documents whose objects lie in object streams)
#        SIGNING   1: each run also signs the documents of SIGN_DOCS (bench_signing, Pdf/<doc>:
#                  ours in process, pdfsig as a child), each in a process of its own so that each
#                  growth of the peak is its own; their rows are "sign:<doc>"
#        SIGN_DOCS the documents signed with SIGNING=1 ('pdfsig1 objstm-pages objstm-manual')
#        OPEN      1: bench_pdf_open instead of bench_verify and bench_signing: the documents of
#                  make-pdfs.sh's PDF_SET=open (made once into WORK/open-docs), each verified and
#                  signed beside pdfsig; its rows are "verify:<doc>" and "sign:<doc>", with ours'
#                  answer. FILTER then defaults to '.' (every document; e.g. 'list-stream' for one
#                  shape, '(list-.*-(10k|100k|1m)|pages|fields|contents)' for all but the 8m ones)
#                  and MIN_TIME to 2
#        CAP_SECONDS, CAP_MIB
#                  with OPEN=1, the bounds of each run of ours in seconds and MiB of address space
#                  (VESKAPI_BENCH_CAP_SECONDS and _MIB of bench_pdf_open; empty: none)
#        PIN       cores for every run and its children, as taskset -c takes them (e.g. 0,1);
#                  empty: any core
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
OPEN=${OPEN:-0}
if [ "$OPEN" = 1 ]; then
  MIN_TIME=${MIN_TIME:-2}
  FILTER=${FILTER:-.}
else
  MIN_TIME=${MIN_TIME:-20}
  FILTER=${FILTER:-big}
fi
SIGNING=${SIGNING:-0}
SIGN_DOCS=${SIGN_DOCS:-pdfsig1 objstm-pages objstm-manual}
PIN=${PIN:-}
JOBS=${JOBS:-3}
WORK=${WORK:-/tmp/bench-compare}
overlay=(bench/verify.cpp bench/signing.cpp bench/pdf_open.cpp bench/BenchChild.h bench/BenchFixtures.h
  bench/BenchMain.h tests/pki/make-pdfs.sh tests/pki/open-bench-pdfs.py)
targets=(bench_verify)
[ "$SIGNING" = 1 ] && targets+=(bench_signing)
[ "$OPEN" = 1 ] && targets=(bench_pdf_open)
pin=()
[ -z "$PIN" ] || pin=(taskset -c "$PIN")
mkdir -p "$WORK"
# The documents need tools and r-doc-pdf's manual.
"$here/scripts/setup.sh" >/dev/null

tree_of() { echo "$WORK/${1:0:12}"; }

build() {
  local tree log="$WORK/build-${1:0:12}.log"
  tree=$(tree_of "$1")
  [ -d "$tree" ] || git -C "$here" worktree add --detach "$tree" "$1" >/dev/null 2>&1
  for f in "${overlay[@]}"; do cmp -s "$here/$f" "$tree/$f" || cp "$here/$f" "$tree/$f"; done
  echo "== building ${1:0:12} in $tree" >&2
  cmake -S "$tree" -B "$tree/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKAPI_BUILD_BENCH=ON \
    -DVESKAPI_BUILD_TESTS=OFF >"$log" 2>&1
  cmake --build "$tree/build-bench" -j "$JOBS" --target "${targets[@]}" >>"$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
}
for c in "${commits[@]}"; do build "$c"; done

if [ "$OPEN" = 1 ]; then
  docs="$WORK/open-docs"
  if ! [ -f "$docs/pdfs/contents-100mb.pdf" ]; then
    echo "== documents in $docs" >&2
    rm -rf "$docs"
    bash "$here/tests/pki/make-pki.sh" "$docs/pki" >"$WORK/open-docs.log" 2>&1
    PDF_SET=open PDF_PKI_DIR="$docs/pki" bash "$here/tests/pki/make-pdfs.sh" "$docs/pdfs" >>"$WORK/open-docs.log" 2>&1
  fi
  export VESKAPI_BENCH_OPEN_PDFS="$docs/pdfs" VESKAPI_BENCH_CAP_SECONDS="${CAP_SECONDS:-}" \
    VESKAPI_BENCH_CAP_MIB="${CAP_MIB:-}"
fi
docs="$WORK/docs"
if [ "$OPEN" = 1 ]; then
  :
elif ! [ -f "$docs/pdfs/big-contents.pdf" ] || ! [ -f "$docs/pdfs/pdfsig10.pdf" ] || ! [ -f "$docs/pdfs/trunc-50.pdf" ] ||
  ! [ -f "$docs/pdfs/objstm-pages.pdf" ]; then
  echo "== documents in $docs" >&2
  rm -rf "$docs"
  bash "$here/tests/pki/make-pki.sh" "$docs/pki" >"$WORK/docs.log" 2>&1
  PDF_SET=bench PDF_PKI_DIR="$docs/pki" bash "$here/tests/pki/make-pdfs.sh" "$docs/pdfs" >>"$WORK/docs.log" 2>&1
fi
export VESKAPI_BENCH_PDFS="$docs/pdfs"

# One run: the summary's rows (document, signatures, ours and pdfsig ms and ratio, the same of
# processor time, of peak memory, the goals) as "round commit load document ours pdfsig ratio
# cpu-ratio ours-peak pdfsig-peak" lines; with SIGNING=1 a row "sign:<doc>" of bench_signing per
# document (ours signs in the benchmark's process: its processor time is that process's over the
# signatures, nan before bench_signing reported it; its peak is the growth of that process's peak
# while it signs).
results="$WORK/results.txt"
: >"$results"
run() {
  local round=$1 commit=$2 load log bin
  load=$(awk '{print $1}' /proc/loadavg)
  log="$WORK/run-$round-${commit:0:7}.log"
  bin="$(tree_of "$commit")/build-bench/bench"
  echo "== run $round, ${commit:0:12}, load $load" >&2
  if [ "$OPEN" = 1 ]; then
    "${pin[@]}" "$bin/bench_pdf_open" --benchmark_filter="$FILTER" \
      --benchmark_min_time="$MIN_TIME" >"$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
    # the summary's rows: op, document, ours and pdfsig ms, ratio (">" when ours stopped at a cap),
    # cpu ratio, ours and pdfsig peak, ours' answer, pdfsig's, goal
    awk -v r="$round" -v c="${commit:0:7}" -v load="$load" \
      '($1 == "verify" || $1 == "sign") && $2 ~ /^[a-z0-9-]+$/ && $3 ~ /^[0-9.]+$/ && NF >= 11 {
        sub(/>$/, "", $5); print r, c, load, $1 ":" $2, $3, $4, $5, $6, $7, $8, $9}' "$log" >>"$results"
    return 0
  fi
  "${pin[@]}" "$bin/bench_verify" --benchmark_filter="$FILTER" \
    --benchmark_min_time="$MIN_TIME" >"$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
  awk -v r="$round" -v c="${commit:0:7}" -v load="$load" \
    '$1 ~ /\.pdf$/ && $1 !~ /\// && NF == 13 {print r, c, load, $1, $3, $4, $5, $8, $9, $10}' "$log" >>"$results"
  [ "$SIGNING" = 1 ] || return 0
  local doc
  for doc in $SIGN_DOCS; do
    "${pin[@]}" "$bin/bench_signing" --benchmark_filter="Pdf/$doc/" \
      --benchmark_out="$log.signing-$doc.json" --benchmark_out_format=json >"$log.signing-$doc" 2>&1 || {
      tail -20 "$log.signing-$doc" >&2
      exit 1
    }
    /usr/bin/python3 - "$log.signing-$doc.json" "$round" "${commit:0:7}" "$load" "$doc" >>"$results" <<'PY'
import json, sys
side = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["name"].split("/")
    ms = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[b["time_unit"]]
    side[name[2]] = (ms, b.get("peak_MB", float("nan")), b.get("cpu_ms", float("nan")))
(o, op, oc), (p, pp, pc) = side["ours"], side["pdfsig"]
print(sys.argv[2], sys.argv[3], sys.argv[4], "sign:" + sys.argv[5], o, p, o / p, oc / pc, op, pp)
PY
  done
}
n=${#commits[@]}
for round in $(seq 1 "$RUNS"); do
  for i in $(seq 0 $((n - 1))); do run "$round" "${commits[$(((round - 1 + i) % n))]}"; done
done

echo
[ "$OPEN" = 1 ] && echo "(rows verify:<doc> and sign:<doc> of bench_pdf_open: ms per verification or signature)"
echo "ms per verification, ratio ours / pdfsig, the same ratio of processor time; load: 1-minute average before the run${PIN:+; pinned to cores $PIN}"
/usr/bin/python3 - "$results" "${commits[@]}" <<'PY'
import statistics, sys
labels = [c[:7] for c in sys.argv[2:]]
by = {}
for line in open(sys.argv[1]):
    r, label, load, doc, ours, pdfsig, ratio, cpu, ours_peak, pdfsig_peak, *answer = line.split()
    by.setdefault(doc, {}).setdefault(int(r), {})[label] = tuple(
        map(float, (ours, pdfsig, ratio, cpu, load, ours_peak, pdfsig_peak))) + (" ".join(answer),)
W = max([19] + [len(doc) for doc in by])
print("%-*s %3s" % (W, "document", "run") +
      "".join(" | %-7s %8s %8s %5s %5s %5s" % (l, "ours", "pdfsig", "ratio", "cpu", "load") for l in labels))
for doc, runs in by.items():
    for r in sorted(runs):
        print("%-*s %3d" % (W, doc, r) + "".join(" | %7s %8.1f %8.1f %5.2f %5.2f %5.1f" % ("", *runs[r][l][:5])
                                               if l in runs[r] else " | %42s" % "-" for l in labels))
    for what, at in (("time", 2), ("processor time", 3)):
        medians = {l: statistics.median(runs[r][l][at] for r in runs if l in runs[r]) for l in labels}
        print("%-*s median ratio of %s: " % (W, doc, what) + ", ".join(
            "%s %.2f (%.2f of %s's)" % (l, m, m / medians[labels[0]], labels[0]) for l, m in medians.items()))
    for l in labels:
        rows = [runs[r][l] for r in runs if l in runs[r]]
        if not rows:
            continue
        answers = sorted(set(x[7] for x in rows if x[7]))
        print("%-*s %s: median ms ours %.1f (%.1f-%.1f), pdfsig %.1f (%.1f-%.1f); peak MiB ours %.1f, pdfsig %.1f%s" % (
            W, doc, l, statistics.median(x[0] for x in rows), min(x[0] for x in rows), max(x[0] for x in rows),
            statistics.median(x[1] for x in rows), min(x[1] for x in rows), max(x[1] for x in rows),
            max(x[5] for x in rows), max(x[6] for x in rows), "; ours: " + ", ".join(answers) if answers else ""))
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
