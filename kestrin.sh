#!/usr/bin/env bash
# Installs what is missing, builds Kestrin with g++ and runs it; arguments go to Kestrin.
# Set-up and build messages go to standard error, so standard output holds only Kestrin's own lines.
set -euo pipefail
cd "$(dirname "$0")"
{
  scripts/install-deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
  cmake --build build -j "$(nproc)" --target Kestrin
} 1>&2
exec build/Runner/Kestrin "$@"
