#!/usr/bin/env bash
# Builds optimised and prints the figures of every benchmark under bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRENVO_TESTS=OFF
cmake --build build/bench -j "$(nproc)"
for b in build/bench/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b"
done
