#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's settings: a 64-bit
# prefix kept inside the build tree (override with WINEPREFIX), no debug
# output, and no Mono or Gecko installers. CMake uses it as the emulator of
# the Windows build, so ctest runs the .exe tests through it.
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$root/build/windows/wineprefix}"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
