#!/usr/bin/env bash
# Sets up, builds the command-line tool and extracts a project:
#   bash scripts/extract.sh [PROJECT] [tarnwick options...]
# With no project, the sample project that ships in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh core
# Only the tool is needed here; a build folder the test command configured keeps its tests.
if [ ! -f build/native/CMakeCache.txt ]; then
  cmake --preset native -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF >/dev/null
fi
cmake --build --preset native --target tarnwick >/dev/null

if [ $# -eq 0 ]; then
  mkdir -p "$root/out"  # tarnwick makes only the last folder of -d
  set -- "$root/examples/sample.gmk" -d "$root/out/sample"
fi
exec "$root/build/native/tarnwick" "$@"
