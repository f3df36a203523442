#!/usr/bin/env bash
# Builds the library, the platform and the test programs that hold multi-threaded tests with
# ThreadSanitizer (clang, in build-tsan; the dependencies stay uninstrumented), and runs those
# tests. A test fails on a failed case and on any report that scripts/tsan.supp does not suppress:
# that file suppresses only reports inside uninstrumented system libraries whose locks TSan cannot
# see, never one in the library or the platform.
#
# usage: scripts/tsan.sh   (JOBS=N builds and runs N at a time, default: the cores;
#                          VESKAPI_SETUP_DONE=1 skips scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}

# The multi-threaded tests, a test program and a GoogleTest filter a line; each line runs as one
# process, the longest first. A test added here is built and run.
TESTS='
test_embedded  ConcurrentChecks.*
test_provider  ThreadedRoads.*
test_provider  ConcurrentCalls.*:PinEveryUse.WrongPinsBesideALoginGetNoSession
test_platform  Holders/SessionPins.*:PinnedVersions.*
test_pinpad    WatchedToken.*
test_platform  ContextLogin.ThreadsSigningWithOneKeyEachLogIn:TokenThreads.CertificateListsAnswerAsAlone
test_platform  ChainFamily.ManyThreadsShareOneFolder
test_platform  AppearanceText.ThreadsDrawAtOnce
test_platform  ReturnedTexts.EachThreadKeepsItsOwnText:ParsedCache.ThreadsShareOneBoundedCache:OfferedCertificates.EachIsTakenOnceByItsOwnBytesInItsOwnThread
test_timestamp TimestampServers.TwoProvidersOnTwoThreadsEachSignWithTheirOwn
test_cert      Records.ExtensionAndAttributeCopies:RecordDescriptions.CertificateObjectLooksUpEachRecordOnceItsCopyAndRebuildNone
test_revocation CrlStoreThreads.*
test_revocation StalledNameServer.*
'

if [ "${VESKAPI_SETUP_DONE:-}" != 1 ]; then ./scripts/setup.sh; fi
# The fixtures the independent tools make do not depend on the build: a cache named by
# VESKAPI_FIXTURE_CACHE (the test command's is build/fixture-cache) serves this run too.
export VESKAPI_FIXTURE_CACHE=${VESKAPI_FIXTURE_CACHE:-$ROOT/build-tsan/fixture-cache}

# Line tables (-g1) give the reports' stacks their files and lines.
programs=$(awk 'NF { print $1 }' <<<"$TESTS" | sort -u)
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKAPI_LINKER=lld \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DVESKAPI_SANITIZE=thread -DVESKAPI_BUILD_TESTS=ON -DVESKAPI_BUILD_EXAMPLES=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build build-tsan -j "$JOBS" --target $programs

# history_size: room for the earlier access of a report to keep its stack.
export TSAN_OPTIONS="suppressions=$ROOT/scripts/tsan.supp history_size=4 second_deadlock_stack=1"
run_one() {
  local program=$1 filter=$2 log status
  log=$(mktemp)
  (cd build-tsan/tests && timeout 1800 "./$program" "--gtest_filter=$filter") >"$log" 2>&1
  status=$?
  if [ "$status" -ne 0 ]; then
    printf -- '-- %s %s: FAILED (exit %d)\n' "$program" "$filter" "$status"
    cat "$log"
  else
    printf -- '-- %s %s: %s\n' "$program" "$filter" "$(grep -E '^\[  PASSED  \]' "$log" || true)"
  fi
  rm -f "$log"
  return "$status"
}
export -f run_one
awk 'NF { print $1, $2 }' <<<"$TESTS" | xargs -P "$JOBS" -L 1 bash -c 'run_one "$1" "$2"' _ ||
  { echo "ThreadSanitizer run: a test failed or reported a race"; exit 1; }
echo "ThreadSanitizer run: every multi-threaded test passed without a report"
