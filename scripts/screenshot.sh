#!/usr/bin/env bash
# Starts Tarnwick.exe under Wine on a virtual display, waits for its window and
# saves a picture of it (Wine draws the frame and title, as there is no window
# manager), then closes the program.
#   bash scripts/screenshot.sh [OUTPUT.png]      (default docs/window.png)
# Builds the windows preset first; TARNWICK_BUILD_DIR picks another build of it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
output=$(realpath -m "${1:-docs/window.png}")
build="${TARNWICK_BUILD_DIR:-$root/build/windows}"

source scripts/wine-prefix.sh

if [ "${2:-}" != "--under-display" ]; then
  if [ -z "${TARNWICK_BUILD_DIR:-}" ]; then
    bash scripts/install-deps.sh all
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target tarnwick_gui
  fi
  trap 'wineserver -k 2>/dev/null || true' EXIT
  ensure_wine_prefix
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$output" --under-display
fi

program="$build/src/ui/Tarnwick.exe"
[ -f "$program" ] || { echo "no $program: build the windows preset first" >&2; exit 1; }

wine "$program" &
pid=$!
trap 'kill $pid 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT

# The window is there once it is mapped; then give it a moment to paint.
window=""
for _ in $(seq 150); do
  window=$(xdotool search --onlyvisible --name '^Tarnwick v2\.0' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the Tarnwick window did not appear" >&2; exit 1; }
sleep 1

mkdir -p "$(dirname "$output")"
import -window "$window" "png:$output"
echo "saved $output ($(identify -format '%wx%h' "$output"))"

# Close it as a user would; keys go to the window under the pointer.
xdotool mousemove --window "$window" 200 200 key alt+F4
for _ in $(seq 50); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then
  echo "Tarnwick did not close on Alt+F4" >&2
  exit 1
fi
wait $pid || true  # its exit status is the last message's wParam, of no meaning
