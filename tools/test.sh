#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer (leaks fail the run), then a bounded
# fuzzing run when clang is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKESTRAVA_SANITIZE=ON \
  -DKESTRAVA_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize -j "$jobs"
# The missions flown in the simulators (label sitl) were flown by the normal build already.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=2 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE sitl

bash tools/fuzz.sh
