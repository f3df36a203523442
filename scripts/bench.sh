#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs each one; every benchmark measures a peer in the same
# run and reports the ratio.
# usage: scripts/bench.sh [--desktop-fonts] [benchmark-name ...]
#   --desktop-fonts  the programs see a desktop's fonts beside the installed ones, unpacked into
#                    build-bench/desktop-fonts by scripts/desktop-fonts.sh (nothing is installed;
#                    DESKTOP_FONT_PACKAGES chooses the packages): what drawing a visible
#                    signature's box costs on such a host (bench_signing's Box/)
set -euo pipefail
cd "$(dirname "$0")/.."
desktop=0
if [ "${1:-}" = --desktop-fonts ]; then
  desktop=1
  shift
fi
./scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKAPI_BUILD_BENCH=ON -DVESKAPI_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)"
if [ "$desktop" = 1 ]; then
  FONTCONFIG_FILE=$(./scripts/desktop-fonts.sh build-bench/desktop-fonts)
  export FONTCONFIG_FILE
fi
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for b in build-bench/bench/bench_*; do names+=("$(basename "$b" | sed 's/^bench_//')"); done
fi
for n in "${names[@]}"; do
  echo "==== $n"
  "build-bench/bench/bench_$n"
done
