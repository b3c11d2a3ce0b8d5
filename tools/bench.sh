#!/usr/bin/env bash
# Builds optimised and prints the figures of every benchmark under bench/. Each runs even when
# one before it missed a target; the exit code says whether any did.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRENVO_TESTS=OFF
cmake --build build/bench -j "$(nproc)"
missed=()
for b in build/bench/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" || missed+=("$(basename "$b")")
done
if ((${#missed[@]})); then
  echo "== missed a target: ${missed[*]}" >&2
  exit 1
fi
