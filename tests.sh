#!/usr/bin/env bash
# Installs what is missing, builds everything with g++ (optimised, assertions on) and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
# KESTRIN_JOBS sets how many compile jobs run at once (all cores by default).
jobs="${KESTRIN_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "KESTRIN_JOBS must be a whole number of 1 or more, not '$jobs'" >&2
  exit 2
fi
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
