#!/usr/bin/env bash
# Builds the libFuzzer target with clang (AddressSanitizer, UBSan) in build/fuzz,
# lays out the seed projects, and fuzzes the reader and the whole walk for a
# bounded time. Exits non-zero on any finding (crash, sanitizer report, broken
# invariant, timeout, memory limit); the input is kept in build/fuzz/artifacts/.
#
#   bash scripts/fuzz.sh [--ci] [--seconds N] [--coverage] [-- extra libFuzzer options]
#     --ci          a short run (60 s) from the seeds alone, as the test command does
#     --seconds N   run for N seconds (default 600; 0: do not fuzz); the corpus grows
#                   in build/fuzz/corpus
#     --coverage    afterwards, report the lines of the core (src/platform, reader,
#                   image, output, walk) that the corpus and the seeds reach (llvm-cov)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
ci=0
coverage=0
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) ci=1; seconds=60; shift ;;
    --seconds) seconds="${2:?--seconds needs a number}"; shift 2 ;;
    --coverage) coverage=1; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: $0 [--ci] [--seconds N] [--coverage] [-- libFuzzer options]" >&2; exit 1 ;;
  esac
done

bash scripts/install-deps.sh test

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWICK_BUILD_FUZZ=ON -DTARNWICK_BUILD_BENCH=OFF -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_CLI=OFF >/dev/null
targets=(tarnwick_fuzz tarnwick_fuzz_seeds)
[ "$coverage" -eq 1 ] && targets+=(tarnwick_fuzz_coverage)
cmake --build "$build" -j2 --target "${targets[@]}"

seeds="$build/seeds"
rm -rf "$seeds"
"$build/fuzz/tarnwick_fuzz_seeds" "$seeds"

# --ci starts from the seeds alone each time; longer runs keep what they learn.
if [ "$ci" -eq 1 ]; then
  corpus="$build/corpus-ci"
  rm -rf "$corpus"
else
  corpus="$build/corpus"
fi
artifacts="$build/artifacts"
# The throwaway output folders: in memory where possible, removed afterwards
# (a crash leaves the files of its last input there).
if [ -d /dev/shm ] && [ -w /dev/shm ]; then work="/dev/shm/tarnwick-fuzz.$$"; else work="$build/work"; fi
mkdir -p "$corpus" "$artifacts" "$work"
trap 'rm -rf "$work"' EXIT

report_coverage() {
  local profiles="$build/coverage"
  rm -rf "$profiles"
  mkdir -p "$profiles"
  echo "Coverage of the corpus and the seeds:"
  LLVM_PROFILE_FILE="$profiles/%p.profraw" TARNWICK_FUZZ_WORKDIR="$work" \
    "$build/fuzz/tarnwick_fuzz_coverage" -runs=0 -max_len=1048576 "$corpus" "$seeds" >"$profiles/run.log" 2>&1
  llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
  llvm-cov-14 report "$build/fuzz/tarnwick_fuzz_coverage" -instr-profile="$profiles/merged.profdata" \
    src/platform src/reader src/image src/output src/walk
}

if [ "$seconds" -eq 0 ]; then
  [ "$coverage" -eq 1 ] && report_coverage
  exit 0
fi

log="$build/fuzz-$(date +%Y%m%d-%H%M%S).log"

# One process (the machine is shared). Inputs up to 1 MB; an input may inflate
# to about a thousand times that, hence the memory limit; no single input may
# take 25 s.
echo "Fuzzing for $seconds s; log: $log"
status=0
TARNWICK_FUZZ_WORKDIR="$work" "$build/fuzz/tarnwick_fuzz" \
  -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2560 -malloc_limit_mb=2048 -timeout=25 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 \
  "${extra[@]}" "$corpus" "$seeds" >"$log" 2>&1 || status=$?

grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" | tail -n 2 || true
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
echo "Executions: ${executions:-unknown}"
grep -E '^stat::(average_exec_per_sec|new_units_added|peak_rss_mb)' "$log" || true

if [ "$status" -ne 0 ] || grep -qE 'ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error:|invariant broken' "$log"; then
  echo "FUZZING FOUND A PROBLEM (exit $status). The end of $log:" >&2
  tail -n 60 "$log" >&2
  exit 1
fi
echo "No findings."
[ "$coverage" -eq 1 ] && report_coverage
exit 0
