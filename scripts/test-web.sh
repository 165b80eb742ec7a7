#!/usr/bin/env bash
# The web page's tests: builds the page (scripts/build-web.sh) and the native
# tarnwick it is compared with, then drives the page in headless Chromium
# (node --test web/tests/): the zips against tarnwick's files, byte for byte,
# for the sample project and, where ../shared is present, a real project of
# each format version; the window's messages for damaged and unsupported
# files; no request after the page has loaded; a project given the moment the
# page has loaded; a worker that fails, and its replacement.
# Usage: test-web.sh [--ci]   (--ci: the dependencies and the native build are
# there already, as scripts/test.sh leaves them)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--ci" ]; then
  bash scripts/install-deps.sh web
  cmake --preset native >/dev/null
  cmake --build --preset native --target tarnwick
fi
bash scripts/build-web.sh --no-deps
[ -x build/native/tarnwick ] || { echo "test-web: build/native/tarnwick is missing" >&2; exit 1; }
if [ ! -d ../shared ]; then
  echo "note: ../shared is absent: the page is compared with tarnwick on examples/sample.gmk only"
fi
node --test web/tests/
