#!/usr/bin/env bash
# Sets up, builds everything and runs every test:
#   native core and CLI tests (GoogleTest/CTest), the same under ASan and UBSan,
#   the tests of the -j paths under ThreadSanitizer,
#   the Windows program's tests under Wine, the web page in headless Chromium,
#   a short fuzzing run, the benchmarks' build,
#   and the packages (built with scripts/package.sh, checked with scripts/test-packages.sh).
# Every step runs: a missing step script, or a test set that finds no tests,
# fails the run instead of skipping a part of it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The steps' scripts are checked first, so that a moved or renamed one stops the
# run before the long builds (those they call fail the run through set -e).
for script in scripts/install-deps.sh scripts/test-windows.sh scripts/test-web.sh scripts/build-web.sh \
              scripts/fuzz.sh scripts/package.sh scripts/test-packages.sh; do
  [ -f "$script" ] || { echo "test: $script is missing: its step cannot run" >&2; exit 1; }
done

bash scripts/install-deps.sh all

# The run ends with how long each step took.
started=$SECONDS
step_name=""
step_started=$SECONDS
timings=()
step() {
  [ -z "$step_name" ] || timings+=("$(printf '%5d s  %s' $((SECONDS - step_started)) "$step_name")")
  step_name=$*
  step_started=$SECONDS
  printf '\n==== %s\n' "$*"
}

if [ ! -d ../shared/corpus ]; then
  echo "note: ../shared/corpus is absent: the comparison with the real projects is skipped," \
       "and the window's end-to-end run uses examples/sample.gmk"
fi

step "native build and tests"
cmake --preset native -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_BENCH=ON >/dev/null
cmake --build --preset native
ctest --preset native --no-tests=error

step "core and CLI tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize -DTARNWICK_BUILD_TESTS=ON >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize --no-tests=error

step "the -j paths (blocks prepared on worker threads) under ThreadSanitizer"
cmake --preset tsan -DTARNWICK_BUILD_TESTS=ON >/dev/null
cmake --build --preset tsan --target tarnwick tarnwick_parallel_tests tarnwick_jobs_tests
ctest --preset tsan --no-tests=error

step "the Windows program's tests and the end-to-end run under Wine"
bash scripts/test-windows.sh --ci

step "the web page (the core in WebAssembly) in headless Chromium, against tarnwick's files"
bash scripts/test-web.sh --ci

step "fuzzing the reader and the walk for a minute"
bash scripts/fuzz.sh --ci

step "packages: the .deb, the tar.gz and the Windows zip, built and checked"
bash scripts/package.sh
bash scripts/test-packages.sh

step "all tests passed"
printf '%s\n' "${timings[@]}"
printf '%5d s  in all\n' $((SECONDS - started))
