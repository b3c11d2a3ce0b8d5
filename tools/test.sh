#!/usr/bin/env bash
# Sets everything up and runs every test: the g++ build with warnings as errors, then a clang
# build under AddressSanitizer and UndefinedBehaviorSanitizer that also runs the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

jobs=$(nproc)

echo "== g++ build"
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVO_WERROR=ON \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
cmake --build build/gcc -j "$jobs"
ctest --test-dir build/gcc -j "$jobs" --output-on-failure

echo "== clang build with sanitizers and fuzzers"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRENVO_WERROR=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DBRENVO_SANITIZE=ON -DBRENVO_FUZZ=ON -DBRENVO_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
  ctest --test-dir build/sanitize -j "$jobs" --output-on-failure

echo "== all tests passed"
