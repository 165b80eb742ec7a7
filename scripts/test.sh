#!/usr/bin/env bash
# Sets up, builds everything and runs every test:
#   native core and CLI tests (GoogleTest/CTest), the same under ASan and UBSan,
#   the tests of the -j paths under ThreadSanitizer,
#   the Windows program's tests under Wine, a short fuzzing run, the benchmarks' build,
#   and the packages (built with scripts/package.sh, checked with scripts/test-packages.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all

step() { printf '\n==== %s\n' "$*"; }

if [ ! -d ../shared/corpus ]; then
  echo "note: ../shared/corpus is absent: the comparison with the real projects is skipped," \
       "and the window's end-to-end run uses examples/sample.gmk"
fi

step "native build and tests"
cmake --preset native -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_BENCH=ON >/dev/null
cmake --build --preset native
ctest --preset native

step "core and CLI tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize -DTARNWICK_BUILD_TESTS=ON >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

step "the -j paths (blocks prepared on worker threads) under ThreadSanitizer"
cmake --preset tsan -DTARNWICK_BUILD_TESTS=ON >/dev/null
cmake --build --preset tsan --target tarnwick tarnwick_core_tests tarnwick_jobs_tests
ctest --preset tsan

for extra in scripts/test-windows.sh scripts/fuzz.sh; do
  if [ -f "$extra" ]; then
    step "$extra"
    bash "$extra" --ci
  fi
done

step "packages: the .deb, the tar.gz and the Windows zip, built and checked"
bash scripts/package.sh
bash scripts/test-packages.sh

step "all tests passed"
