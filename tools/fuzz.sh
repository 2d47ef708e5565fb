#!/usr/bin/env bash
# Fuzzes the re-planning entry for a bounded time with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the committed seed corpus (fuzz/corpus/).
#
# Builds with clang in build-fuzz. Fails on any finding (crash, sanitizer report, failed check,
# leak, timeout or memory exhaustion); the input is kept in build-fuzz/findings/. The fuzzer
# works on a copy of the corpus, so the committed one stays as it is.
# Without clang it says so and succeeds: the seed corpus is still replayed by the test suite.
#
# Environment: FUZZ_SECONDS (default 60) bounds the run.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipping the fuzzing run (install clang to fuzz)"
  exit 0
fi

seconds=${FUZZ_SECONDS:-60}
build=build-fuzz

# Coverage instrumentation for the plug-in and host code; the fuzz program itself adds the
# fuzzer's main. The sanitizers come from the project's own option.
mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DKESTRAVA_SANITIZE=ON -DKESTRAVA_BUILD_TESTS=ON -DKESTRAVA_BUILD_BENCHMARKS=OFF \
         -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" &&
       cmake --build "$build" -j "$(nproc)" --target kestrava_fuzz_replan; } \
     >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "fuzz: the fuzz build failed" >&2
  exit 1
fi

corpus="$build/fuzz-corpus"
findings="$build/findings"
log="$build/fuzz.log"
rm -rf "$corpus"
mkdir -p "$corpus" "$findings"
cp fuzz/corpus/* "$corpus/"
seeds=$(find "$corpus" -type f | wc -l)

status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=2 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/fuzz/kestrava_fuzz_replan" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -use_value_profile=1 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
size=$(find "$corpus" -type f | wc -l)
echo "fuzz: ${executions:-?} executions in ${seconds} s; corpus ${seeds} seeds -> ${size} inputs"

if [ "$status" -ne 0 ]; then
  echo "fuzz: FINDING (fuzzer exit status $status); log: $log" >&2
  grep -E "ERROR|finding|SUMMARY|Test unit written" "$log" | head -n 20 >&2 || true
  echo "fuzz: after the fix, add the input from $findings/ to fuzz/corpus/" >&2
  exit 1
fi
