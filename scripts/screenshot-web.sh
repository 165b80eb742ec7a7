#!/usr/bin/env bash
# Builds the web page, opens it in headless Chromium (served from 127.0.0.1),
# extracts a project in it and saves a picture of the page.
#   bash scripts/screenshot-web.sh [OUTPUT.png] [PROJECT]
# (default docs/web.png, examples/sample.gmk)
set -euo pipefail
cd "$(dirname "$0")/.."
output=$(realpath -m "${1:-docs/web.png}")
project=$(realpath "${2:-examples/sample.gmk}")

bash scripts/build-web.sh
node web/tests/screenshot.mjs "$project" "$output"
