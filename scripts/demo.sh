#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the demonstration program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target veskapi-demo
mkdir -p build/demo
cd build/demo
../examples/veskapi-demo "$PWD/veskapi-demo.log"
