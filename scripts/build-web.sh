#!/usr/bin/env bash
# Builds the web page: installs what it needs (Emscripten, zlib and libdeflate
# for WebAssembly from Debian's source packages, Chromium for its tests), the
# page's pinned npm packages (web/package-lock.json), then the `web` preset.
# The static folder is build/web/web/site.
# Usage: build-web.sh [--no-deps]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--no-deps" ]; then
  bash scripts/install-deps.sh web
fi
# Exactly the versions the lock file names, through npm's own configuration;
# again only when the lock file is newer than what npm ci last installed.
if [ ! web/node_modules/.package-lock.json -nt web/package-lock.json ]; then
  (cd web && npm ci --no-fund --no-audit --loglevel=error)
fi
export NODE_PATH=/usr/share/nodejs
cmake --preset web >/dev/null
cmake --build --preset web
echo "web page: build/web/web/site"
