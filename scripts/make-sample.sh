#!/usr/bin/env bash
# Rebuilds the sample generator and writes examples/sample.gmk again:
#   bash scripts/make-sample.sh [BUILD_DIR]
# The generator is deterministic: the same sources give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tarnwick_make_sample -j2 >/dev/null
"$build/tests/tarnwick_make_sample" examples/sample.gmk
echo "wrote examples/sample.gmk ($(wc -c < examples/sample.gmk) bytes)"
