#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs each one; every benchmark measures a peer in the same
# run and reports the ratio. usage: scripts/bench.sh [benchmark-name ...]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKAPI_BUILD_BENCH=ON -DVESKAPI_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for b in build-bench/bench/bench_*; do names+=("$(basename "$b" | sed 's/^bench_//')"); done
fi
for n in "${names[@]}"; do
  echo "==== $n"
  "build-bench/bench/bench_$n"
done
