#!/usr/bin/env bash
# A fuzz campaign for one target: libFuzzer in fork mode over several cores, going on past
# crashes, time-outs and memory blow-ups, for a given time. Builds the target as the test command
# builds it (clang, AddressSanitizer and UndefinedBehaviorSanitizer, in build-san) when needed,
# starts from the target's corpus and its options file (fuzz/options/<name>), and keeps what it
# finds and the corpus it grows in a folder of its own. The PDF targets read each input on a thread
# whose stack is 256 KiB (fuzz/SmallStack.h), so that a recursion whose depth the input chooses is
# found as a crash; their inputs may be recipes of structured documents
# (fuzz/PdfRecipeLanguage.h).
#
# usage: scripts/fuzz-campaign.sh TARGET [MINUTES] [JOBS] [OUT]
#   TARGET   a fuzz target's name, e.g. pdf_signatures (fuzz/<name>.cpp)
#   MINUTES  wall-clock minutes (default 60); the campaign takes MINUTES * JOBS CPU-minutes
#   JOBS     processes fuzzing at once (default: the number of cores)
#   OUT      where findings and the grown corpus go (default fuzz-campaigns/<target>-<time>)
#
# Findings land in OUT/findings (crash-*, timeout-*, oom-*, leak-*); replay one with
# build-san/fuzz/fuzz_<target> OUT/findings/<file>. A finding that is mended joins
# fuzz/corpus/<target>/, so that fuzz.<target> replays it in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
TARGET=${1:?usage: scripts/fuzz-campaign.sh TARGET [MINUTES] [JOBS] [OUT]}
MINUTES=${2:-60}
JOBS=${3:-$(nproc)}
OUT=${4:-$ROOT/fuzz-campaigns/$TARGET-$(date -u +%Y%m%dT%H%M%SZ)}
[ -f "fuzz/$TARGET.cpp" ] || { echo "no fuzz target fuzz/$TARGET.cpp" >&2; exit 2; }

./scripts/setup.sh >/dev/null
if [ ! -f build-san/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESKAPI_LINKER=lld \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DVESKAPI_SANITIZE=address,undefined -DVESKAPI_BUILD_FUZZ=ON -DVESKAPI_BUILD_TESTS=ON >/dev/null
fi
cmake --build build-san -j "$(nproc)" --target "fuzz_$TARGET"

# Frames on the stack they were called on, which the small stack of the PDF targets is about.
export ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp

mkdir -p "$OUT/corpus" "$OUT/findings"
flags=()
if [ -f "fuzz/options/$TARGET" ]; then mapfile -t flags < <(grep -v '^[[:space:]]*\(#\|$\)' "fuzz/options/$TARGET"); fi
seeds=()
[ -d "fuzz/corpus/$TARGET" ] && seeds=("fuzz/corpus/$TARGET")

echo "fuzz campaign: $TARGET, $MINUTES min on $JOBS processes ($((MINUTES * JOBS)) CPU-minutes), into $OUT"
status=0
start=$(date +%s)
"build-san/fuzz/fuzz_$TARGET" -fork="$JOBS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time=$((MINUTES * 60)) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$OUT/findings/" "${flags[@]}" "$OUT/corpus" "${seeds[@]}" >"$OUT/log" 2>&1 || status=$?

# The fork mode's last progress line: "#<runs>: cov: ... corp: ... exec/s: ... oom/timeout/crash: a/b/c time: <s>s ..."
last=$(grep -E '^#[0-9]+: cov:' "$OUT/log" | tail -n 1 || true)
echo "last progress: ${last:-none}"
# Oldest first, with the wall-clock seconds into the campaign at which each was written.
list() {
  local f
  for f in $(ls -tr "$@"); do
    echo "  $(basename "$f") ($(stat -c %s "$f") bytes, after $(($(stat -c %Y "$f") - start)) s)"
  done
}
shopt -s nullglob
findings=("$OUT"/findings/{crash,timeout,oom,leak}-*)
slow=("$OUT"/findings/slow-unit-*)
if [ ${#findings[@]} -gt 0 ]; then
  echo "findings:"
  list "${findings[@]}"
else
  echo "findings: none"
fi
# libFuzzer keeps an input that took more than 10 s as slow-unit-*: no failure, only slow under the
# sanitizers, where a call on a document of some thousand objects takes seconds.
if [ ${#slow[@]} -gt 0 ]; then
  echo "slow inputs (over 10 s, not failures):"
  list "${slow[@]}"
fi
echo "log: $OUT/log (libFuzzer's exit status $status)"
