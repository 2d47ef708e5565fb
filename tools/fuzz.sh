#!/usr/bin/env bash
# Fuzzes both fuzz targets for a bounded time each with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, each starting from its committed seed corpus:
#   replan   the re-planning entry (fuzz/fuzz_replan.cpp, seeds fuzz/corpus/)
#   program  the command-line host's reading, planning, writing and drawing of one target file
#            (fuzz/fuzz_program.cpp, seeds fuzz/corpus-program/)
#
# Builds with clang in build-fuzz. Fails on any finding (crash, sanitizer report, failed check,
# leak, timeout or memory exhaustion) of either target; the input is kept in
# build-fuzz/findings/<target>/. The fuzzers work on copies of the corpora, so the committed ones
# stay as they are. Without clang it says so and succeeds: the seed corpora are still replayed by
# the test suite.
#
# Environment: FUZZ_SECONDS (default 60) bounds the run of each target; FUZZ_JOBS (default 1)
# runs that many fuzzing processes per target at once (libFuzzer's -fork); FUZZ_TARGETS
# (default "replan program") picks the targets; FUZZ_BUILD_JOBS (default: one per core) bounds
# the parallel compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipping the fuzzing run (install clang to fuzz)"
  exit 0
fi

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
targets=${FUZZ_TARGETS:-replan program}
build=build-fuzz

# Coverage instrumentation for the plug-in, host and command-line code; the fuzz programs
# themselves add the fuzzer's main. The sanitizers come from the project's own option.
mkdir -p "$build"
programs=()
for target in $targets; do programs+=("kestrava_fuzz_$target"); done
if ! { cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DKESTRAVA_SANITIZE=ON -DKESTRAVA_BUILD_TESTS=ON -DKESTRAVA_BUILD_BENCHMARKS=OFF \
         -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" &&
       cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${programs[@]}"; } \
     >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "fuzz: the fuzz build failed" >&2
  exit 1
fi

# The seed corpus of a target.
seed_corpus() {
  case "$1" in
    replan) echo fuzz/corpus ;;
    program) echo fuzz/corpus-program ;;
    *) echo "fuzz: unknown target $1" >&2; exit 2 ;;
  esac
}

# The number of executions a libFuzzer log reports: the final statistics of a single process,
# else (with -fork) the count on the last status line.
executions_in() {
  local count
  count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -n 1)
  if [ -z "$count" ]; then
    count=$(sed -n 's/^#\([0-9][0-9]*\):* .*/\1/p' "$1" | tail -n 1)
  fi
  echo "${count:-?}"
}

# What each of the target's findings of this run is, the first line that says so, by count
# (with several processes the fuzzer's log does not hold the findings' own output).
summarize_findings() {
  local target=$1 findings=$2 file
  local what
  find "$findings" -type f -newer "$build/start-$target" | head -n 200 | while read -r file; do
    what=$(ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/kestrava_fuzz_$target" "$file" 2>&1 |
           grep -m 1 -E "fuzz finding|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error|ERROR: libFuzzer" |
           cut -c 1-160 || true)
    echo "${what:-(does not reproduce alone)}"
  done | sort | uniq -c | sort -rn >&2
}

# Fuzzes one target; returns non-zero on a finding.
fuzz_target() {
  local target=$1 corpus="$build/fuzz-corpus-$1" findings="$build/findings/$1"
  local log="$build/fuzz-$1.log" status=0 parallel=()
  rm -rf "$corpus"
  mkdir -p "$corpus" "$findings"
  cp "$(seed_corpus "$target")"/* "$corpus/"
  local seeds
  seeds=$(find "$corpus" -type f | wc -l)
  # With several processes the run goes on after a finding, so that one run collects them all.
  if [ "$jobs" -gt 1 ]; then parallel=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1); fi
  # Findings of earlier runs stay in $findings; only those newer than this mark are this run's.
  touch "$build/start-$target"

  local started=$SECONDS
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=2 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/kestrava_fuzz_$target" "${parallel[@]}" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2048 -use_value_profile=1 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || status=$?

  local size found
  size=$(find "$corpus" -type f | wc -l)
  found=$(find "$findings" -type f -newer "$build/start-$target" | wc -l)
  echo "fuzz $target: $(executions_in "$log") executions in $((SECONDS - started)) s on $jobs process(es);" \
       "corpus ${seeds} seeds -> ${size} inputs; ${found} finding(s)"
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "fuzz $target: FINDING (fuzzer exit status $status); log: $log" >&2
    summarize_findings "$target" "$findings"
    echo "fuzz $target: after the fix, add the input from $findings/ to $(seed_corpus "$target")/" >&2
    return 1
  fi
}

failed=0
for target in $targets; do
  fuzz_target "$target" || failed=1
done
exit "$failed"
