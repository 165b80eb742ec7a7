#!/usr/bin/env bash
# Builds the Windows program, its tools and tests (the windows preset, MinGW-w64)
# and runs the Windows tests under Wine on a virtual display.
#   bash scripts/test-windows.sh [--ci]
# --ci: plain output (no colours), each test's output only when it fails; then
#       the end-to-end run through the window (scripts/e2e-windows.sh).
# The Wine prefix is made once and kept in build/windows/wineprefix.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=false
stage=build
for argument in "$@"; do
  case "$argument" in
    --ci) ci=true ;;
    --under-display) stage=display ;;  # internal: the part that runs inside xvfb-run
    *) echo "usage: $0 [--ci]" >&2; exit 2 ;;
  esac
done

source scripts/wine-prefix.sh

# Second stage, inside xvfb-run: one wineserver for all the test programs.
if [ "$stage" = display ]; then
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineserver -p
  wine cmd /c exit 0  # starts the server's services once, not per test
  if $ci; then
    ctest --preset windows --no-tests=error
    # End to end through the window, driven with xdotool like a person would.
    bash scripts/e2e-windows.sh --under-display
  else
    ctest --preset windows --no-tests=error --verbose
  fi
  exit
fi

bash scripts/install-deps.sh all

cmake --preset windows >/dev/null
cmake --build --preset windows

trap 'wineserver -k 2>/dev/null || true' EXIT
ensure_wine_prefix

xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@" --under-display
