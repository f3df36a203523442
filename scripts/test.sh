#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang, which also builds the fuzz targets), and
# a short run of each fuzz target (as many at a time as there are cores).
#
# usage: scripts/test.sh            (FUZZ_SECONDS=N sets each fuzz target's run, default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-10}

./scripts/setup.sh

# log4cxx 1.0.0 frees its rolling appender with a mismatched size at shutdown (a bug of its own).
export ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp

step() { printf '\n==== %s\n' "$*"; }

# The test fixtures (PKIs, signed documents, messages) are made by independent tools and do not
# depend on the build: both builds share them, so the second does not make them again.
export VESKAPI_FIXTURE_CACHE=$ROOT/build/fixture-cache

# Both builds keep line tables only (-g1), which is what backtraces and sanitizer reports read, and
# link with lld: full debug information made the library's units a fifth slower to compile, and
# ld.bfd links the large test programs several times slower than lld.
step "build (g++, RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKAPI_LINKER=lld \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DVESKAPI_BUILD_TESTS=ON -DVESKAPI_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$JOBS"
step "tests"
# One test more than cores: a tenth of a phase's tests wait (on a peer, a tool, a time-out), and
# the extra one fills that time.
ctest --test-dir build -j "$((JOBS + 1))" --output-on-failure --timeout 600

# Both builds run the cases of one suite in one process (tests/CMakeLists.txt says why).
step "build (clang, AddressSanitizer + UndefinedBehaviorSanitizer, fuzz targets)"
CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESKAPI_LINKER=lld \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DVESKAPI_SANITIZE=address,undefined -DVESKAPI_BUILD_FUZZ=ON -DVESKAPI_BUILD_TESTS=ON \
  -DVESKAPI_TESTS_PER_SUITE=ON >/dev/null
cmake --build build-san -j "$JOBS"
step "tests under sanitizers"
# LeakSanitizer's own tracer may crash at a program's exit after every case passed: only a test
# that failed that way and no other runs once more (scripts/lsan-tracer-only.py).
# The fuzz targets' replays (fuzz.<name>) are left to the fuzz phase below, whose first pass runs
# each target, built alike, on every file of its corpus before it mutates any: run here as well,
# the corpora of the PDF targets took some three minutes of processor time twice.
if ! ctest --test-dir build-san -j "$((JOBS + 1))" --output-on-failure --timeout 900 -LE '^(install|fuzz)$'; then
  ./scripts/lsan-tracer-only.py build-san || exit 1
  ctest --test-dir build-san -j "$((JOBS + 1))" --output-on-failure --timeout 900 -LE '^(install|fuzz)$' --rerun-failed
fi

step "fuzz targets, ${FUZZ_SECONDS}s each, ${JOBS} at a time"
# One target a core: each keeps its full time, the phase takes a share of it. A target's first pass
# over its corpus runs whole whatever the time (libFuzzer checks it only when it mutates), so the
# time only bounds the mutation that follows; long campaigns are run apart (docs/testing.md).
# A target's own flags (a larger -max_len, a -dict of tokens) stand in fuzz/options/<name>, one
# flag a line, paths relative to the repository.
fuzz_one() {
  local fuzzer=$1 name corpus status log seeds=() flags=()
  name=$(basename "$fuzzer"); name=${name#fuzz_}
  corpus=$(mktemp -d)
  log=$(mktemp)
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  if [ -f "fuzz/options/$name" ]; then mapfile -t flags < <(grep -v '^[[:space:]]*\(#\|$\)' "fuzz/options/$name"); fi
  # What libFuzzer writes of an input (a crash, or one slower than 10 s) goes to build-san, not
  # into the checkout; the log's tail names the file.
  mkdir -p build-san/fuzz-findings
  "$fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix=build-san/fuzz-findings/ "${flags[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1
  status=$?
  printf -- '-- %s\n%s\n' "$name" "$(tail -n 12 "$log")"
  rm -rf "$corpus" "$log"
  if [ "$status" -ne 0 ]; then echo "fuzz target $name failed"; return 1; fi
}
export -f fuzz_one
export FUZZ_SECONDS
shopt -s nullglob
fuzzers=()
for fuzzer in build-san/fuzz/fuzz_*; do if [ -x "$fuzzer" ]; then fuzzers+=("$fuzzer"); fi; done
if [ ${#fuzzers[@]} -gt 0 ]; then
  printf '%s\n' "${fuzzers[@]}" | xargs -P "$JOBS" -I{} bash -c 'fuzz_one "$1"' _ {} ||
    { echo "a fuzz target failed"; exit 1; }
fi

step "all tests passed"
