#!/usr/bin/env bash
# Rebuilds the sample generator and writes examples/sample.gmk again:
#   bash scripts/make-sample.sh [BUILD_DIR]     (default build/sample)
# The generator is deterministic: the same sources give the same bytes, and
# the CLI tests check that the committed file is what it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/sample}

bash scripts/install-deps.sh test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=ON \
  -DTARNWICK_BUILD_BENCH=OFF -DTARNWICK_BUILD_CLI=OFF >/dev/null
cmake --build "$build" --target tarnwick_make_sample -j2 >/dev/null
"$build/tests/support/tarnwick_make_sample" examples/sample.gmk
echo "wrote examples/sample.gmk ($(wc -c < examples/sample.gmk) bytes)"
