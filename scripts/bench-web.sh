#!/usr/bin/env bash
# The web page's benchmark (not part of scripts/test.sh): the 8.0 and 7.0
# benchmark projects (made as scripts/bench.sh makes them) extracted in the
# page in headless Chromium against the native `tarnwick -j 1`; target at most
# 2.5 x its time, and the page's memory at most the project's size + 2 x its
# largest resource + 64 MiB above the loaded page. Prints the figures of each
# round and PASS/FAIL per target; exits 1 if any target fails.
# Usage: bash scripts/bench-web.sh [--rounds N] [PROJECT...]   (pixels800.gmk, large701.gmk; both by default)
# Environment: BENCH_BUILD_DIR (default build/bench), BENCH_DATA_DIR (default build/bench-data).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
if [ "${1:-}" = "--rounds" ]; then rounds="$2"; shift 2; fi
build="${BENCH_BUILD_DIR:-build/bench}"
data="${BENCH_DATA_DIR:-build/bench-data}"

bash scripts/install-deps.sh test
bash scripts/build-web.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_CLI=ON \
  -DTARNWICK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target tarnwick tarnwick_make_bench_projects
generator="$build/bench/tarnwick_make_bench_projects"
for project in large701.gmk pixels800.gmk; do
  [ -f "$data/$project" ] && [ -f "$data/$project.blocks" ] && continue
  mkdir -p "$data"
  "$generator" "$data" --scale 1
  break
done
TARNWICK_TOOL="$build/tarnwick" node web/tests/bench.mjs "$data" "$rounds" "$@"
