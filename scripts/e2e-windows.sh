#!/usr/bin/env bash
# End to end through the window, as a person would use it: starts Tarnwick.exe
# under Wine on a virtual display, clicks "Open", types the project's path into
# the file dialog, clicks "Extract!", waits for the buttons to come back, and
# checks that the folder holds exactly the files that the command-line tool
# (native build) writes for the same project, byte for byte. Saves a picture
# of the finished window. Then drags a second copy of the project onto the
# window through the X server's drag-and-drop (scripts/xdnd-drop.py is the
# drag source, as a file manager would be), checks the fields the drop filled,
# extracts again and compares again. Closes the program with Alt+F4.
#   bash scripts/e2e-windows.sh [--screenshot FILE.png]
# The project: a 7.0 (else 6.x) project of ../shared/corpus, or
# examples/sample.gmk when the corpus is absent. It is copied to a temporary
# folder first, since the window proposes an output folder next to it. Last,
# an 8.x project of ../shared/corpus-gm8 is opened, extracted and compared the
# same way (said and skipped when that corpus is absent), and then a compiled
# game of ../shared/corpus-exe (the same).
# TARNWICK_BUILD_DIR: the windows build (default build/windows; built if it
# lacks the program). TARNWICK_NATIVE_BUILD_DIR: the native build holding
# tarnwick (default build/native; built if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

screenshot=""
stage=outside
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot) screenshot=$(realpath -m "$2"); shift ;;
    --under-display) stage=display ;;  # internal: the part that runs inside xvfb-run with a wineserver
    *) echo "usage: $0 [--screenshot FILE.png]" >&2; exit 2 ;;
  esac
  shift
done

build="${TARNWICK_BUILD_DIR:-$root/build/windows}"
native="${TARNWICK_NATIVE_BUILD_DIR:-$root/build/native}"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
source scripts/wine-prefix.sh

if [ "$stage" = outside ]; then
  if [ ! -f "$build/src/ui/Tarnwick.exe" ] || [ ! -f "$build/tests/ui/tarnwick_window_probe.exe" ]; then
    if [ "$build" = "$root/build/windows" ]; then
      cmake --preset windows >/dev/null
      cmake --build --preset windows --target tarnwick_gui tarnwick_window_probe
    else
      cmake --build "$build" -j2 --target tarnwick_gui tarnwick_window_probe
    fi
  fi
  ensure_wine_prefix
  args=(--under-display)
  [ -n "$screenshot" ] && args+=(--screenshot "$screenshot")
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c \
    'trap "wineserver -k 2>/dev/null || true" EXIT; wineserver -p; wine cmd /c exit 0; bash "$0" "$@"' \
    "$0" "${args[@]}"
fi

# --- inside the display, with a wineserver running ---

program="$build/src/ui/Tarnwick.exe"
probe_exe="$build/tests/ui/tarnwick_window_probe.exe"
for needed in "$program" "$probe_exe"; do
  [ -f "$needed" ] || { echo "e2e: no $needed: build the windows preset first" >&2; exit 1; }
done

# The command-line tool gives the expected files.
if [ ! -x "$native/tarnwick" ]; then
  if [ "$native" = "$root/build/native" ]; then
    cmake --preset native >/dev/null
    cmake --build --preset native --target tarnwick
  else
    cmake --build "$native" -j2 --target tarnwick
  fi
fi

pick_project() {
  local corpus="$root/../shared/corpus" candidate
  for candidate in "$corpus/701/Equallax__project-gamemaker__@fce7a9a0__game.gmk" \
                   "$corpus"/701/*.gmk "$corpus"/600/*.gm6 "$corpus"/600/*.GM6; do
    [ -f "$candidate" ] && { echo "$candidate"; return; }
  done
  echo "e2e: ../shared/corpus is absent; using examples/sample.gmk" >&2
  echo "$root/examples/sample.gmk"
}
source_project=$(pick_project)
extension="${source_project##*.}"

work=$(mktemp -d /tmp/tarnwick-e2e.XXXXXX)
tarnwick_pid=""
cleanup() {
  [ -n "$tarnwick_pid" ] && kill "$tarnwick_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
project="$work/project.$extension"
cp "$source_project" "$project"
chmod u+w "$project"
window_folder="$work/project"      # what Open proposes: the path without its extension
cli_folder="$work/expected"
echo "e2e: project $(basename "$source_project")"

probe() { wine "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
field() { sed -n "s/.* $1=\(.*\)/\1/p" | sed 's/ [a-z]*=.*//'; }

# Polls cmd (a shell snippet) up to tries times, 0.2 s apart; no fixed waits.
wait_for() {
  local what="$1" tries="$2" cmd="$3"
  for _ in $(seq "$tries"); do
    eval "$cmd" && return 0
    sleep 0.2
  done
  echo "e2e: timed out waiting for $what" >&2
  probe state >&2 || true
  return 1
}

click_button() {
  local where
  where=$(probe where "$1") || { echo "e2e: no button $1" >&2; return 1; }
  # shellcheck disable=SC2086
  xdotool mousemove $where click 1
}

# A path as the window shows it: Wine's drive Z: is the root of the file system.
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }

# Open, the path typed into the file dialog, Return; waits until the window
# shows the project, then checks the folder it proposes.
open_with_dialog() {
  local path="$1" folder="$2" opened
  opened=$(windows_path "$path")
  click_button Open
  wait_for "the file dialog" 100 'dialog=$(xdotool search --onlyvisible --name "^Open$" 2>/dev/null | head -1); [ -n "$dialog" ]'
  xdotool mousemove --window "$dialog" 20 20
  xdotool type --delay 20 "$opened"
  xdotool key Return
  wait_for "the chosen project" 100 '[ "$(probe state | field project)" = "$opened" ]'
  state=$(probe state)
  echo "e2e: after Open: $state"
  [ "$(echo "$state" | field folder)" = "$(windows_path "$folder")" ] || { echo "e2e: the proposed folder is wrong" >&2; exit 1; }
}

# Extract!, then waits until the job gives the buttons back; its status must
# give the count of files in expected_folder (what tarnwick wrote for the same
# project), and window_folder must hold the same files, byte for byte.
extract_and_compare() {
  local what="$1" expected_folder="$2" window_folder="$3" count
  click_button 'Extract!'
  wait_for "the job on $what to end" 1500 'probe state | grep -q "open=1 select=1 extract=1 .*status=Task finished"'
  state=$(probe state)
  echo "e2e: finished: $(echo "$state" | field status)"
  count=$(find "$expected_folder" -type f | wc -l)
  echo "$state" | grep -q "status=Task finished successfully.\\\\nExtracted $count files.$" || {
    echo "e2e: the status for $what does not give the command-line tool's count ($count)" >&2; exit 1; }
  diff -r "$expected_folder" "$window_folder"
  echo "e2e: the window wrote the same $count files of $what as tarnwick, byte for byte"
}

wine "$program" &
tarnwick_pid=$!

wait_for "the main window" 150 'window=$(xdotool search --onlyvisible --name "^Tarnwick v2\.0" 2>/dev/null | head -1); [ -n "$window" ]'
wait_for "the window to take clicks" 50 'probe state | grep -q "open=1"'

"$native/tarnwick" -q --no-progress -d "$cli_folder" "$project"
open_with_dialog "$project" "$window_folder"
extract_and_compare "the project" "$cli_folder" "$window_folder"

if [ -n "$screenshot" ]; then
  mkdir -p "$(dirname "$screenshot")"
  import -window "$window" "png:$screenshot"
  echo "e2e: saved $screenshot ($(identify -format '%wx%h' "$screenshot"))"
fi

# A drop: a second copy of the project, dragged onto the middle of the window.
dropped="$work/dropped/project.$extension"
dropped_folder="$work/dropped/project"
mkdir -p "$work/dropped"
cp "$project" "$dropped"
dropped_windows_path=$(windows_path "$dropped")
geometry=$(xdotool getwindowgeometry --shell "$window")
drop_x=$(( $(sed -n 's/^X=//p' <<<"$geometry") + $(sed -n 's/^WIDTH=//p' <<<"$geometry") / 2 ))
drop_y=$(( $(sed -n 's/^Y=//p' <<<"$geometry") + $(sed -n 's/^HEIGHT=//p' <<<"$geometry") / 2 ))
# Debian's python3-xlib is a module of the system's Python.
/usr/bin/python3 scripts/xdnd-drop.py "$window" "$drop_x" "$drop_y" "$dropped"
wait_for "the dropped project" 100 '[ "$(probe state | field project)" = "$dropped_windows_path" ]'
state=$(probe state)
echo "e2e: after the drop: $state"
[ "$(echo "$state" | field folder)" = "$(windows_path "$dropped_folder")" ] || { echo "e2e: the dropped project's folder is wrong" >&2; exit 1; }
echo "$state" | grep -q 'open=1 select=1 extract=1 .*status=Press "Extract" button to begin.$' || {
  echo "e2e: the drop did not make the window ready" >&2; exit 1; }
extract_and_compare "the project dropped through the X server's drag-and-drop" "$cli_folder" "$dropped_folder"

# An 8.x project through the same window: Open, Extract!, and the files
# compared with tarnwick's, byte for byte.
gm8_source=""
for candidate in "$root/../shared/corpus-gm8/810/christattum__game-makers-apprentice__Games__Chapter09__plane6.gm81" \
                 "$root/../shared/corpus-gm8"/810/*.gm81 "$root/../shared/corpus-gm8"/800/*.gmk; do
  [ -f "$candidate" ] && { gm8_source="$candidate"; break; }
done
if [ -z "$gm8_source" ]; then
  echo "e2e: ../shared/corpus-gm8 is absent: NO 8.x project is extracted through the window"
else
  mkdir -p "$work/gm8"
  gm8_project="$work/gm8/project.${gm8_source##*.}"
  gm8_window_folder="$work/gm8/project"
  gm8_cli_folder="$work/gm8/expected"
  cp "$gm8_source" "$gm8_project"
  chmod u+w "$gm8_project"
  echo "e2e: 8.x project $(basename "$gm8_source")"
  "$native/tarnwick" -q --no-progress -d "$gm8_cli_folder" "$gm8_project"
  open_with_dialog "$gm8_project" "$gm8_window_folder"
  extract_and_compare "the 8.x project" "$gm8_cli_folder" "$gm8_window_folder"
fi

# A compiled game through the same window: Open (the dialog offers games),
# Extract!, and the files compared with tarnwick's, byte for byte.
game_source=""
for candidate in "$root/../shared/corpus-exe/800/VladFeldfix__Breakout__db4953c1__Breakout.exe" \
                 "$root/../shared/corpus-exe"/800/*.exe "$root/../shared/corpus-exe"/810/*.exe; do
  [ -f "$candidate" ] && { game_source="$candidate"; break; }
done
if [ -z "$game_source" ]; then
  echo "e2e: ../shared/corpus-exe is absent: NO game is extracted through the window"
else
  mkdir -p "$work/game"
  game_project="$work/game/game.exe"
  game_window_folder="$work/game/game"
  game_cli_folder="$work/game/expected"
  cp "$game_source" "$game_project"
  chmod u+w "$game_project"
  echo "e2e: game $(basename "$game_source")"
  "$native/tarnwick" -q --no-progress -d "$game_cli_folder" "$game_project"
  open_with_dialog "$game_project" "$game_window_folder"
  extract_and_compare "the game" "$game_cli_folder" "$game_window_folder"
fi

# Close it as a user would; keys go to the window under the pointer.
xdotool mousemove --window "$window" 200 200 key alt+F4
wait_for "Tarnwick to close" 100 '! kill -0 $tarnwick_pid 2>/dev/null'
wait "$tarnwick_pid" || true  # its exit status is the last message's wParam, of no meaning
tarnwick_pid=""
echo "e2e: passed"
