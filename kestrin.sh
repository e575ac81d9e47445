#!/usr/bin/env bash
# Installs what is missing, builds Kestrin with g++ and runs it; arguments go to Kestrin.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
if [ -f Runner/CMakeLists.txt ]; then
  cmake --build build -j "$(nproc)" --target Kestrin
  exec build/Runner/Kestrin "$@"
fi
# Until the runner exists, the program is the foundation's own test suite.
cmake --build build -j "$(nproc)"
exec ctest --test-dir build --output-on-failure -j "$(nproc)"
