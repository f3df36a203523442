#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the demonstration program on a sample
# document with the shipped algorithm catalogue.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target veskapi-demo
mkdir -p build/demo
cd build/demo
../examples/veskapi-demo "$ROOT/data/algorithm-catalogue.xml" "$ROOT/README.md" \
  "$PWD/veskapi-demo.xml" "$PWD/veskapi-demo.log"
