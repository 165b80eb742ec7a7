# Sourced by the Windows scripts: the Wine settings of scripts/wine-run.sh and
# the creation, once, of the Wine prefix they run in.
#   source scripts/wine-prefix.sh; ensure_wine_prefix
# WINEPREFIX may be set beforehand; otherwise it is build/windows/wineprefix.

wine_prefix_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$wine_prefix_root/build/windows/wineprefix}"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Creates the prefix unless a finished one is there (about 15 s and 700 MB).
ensure_wine_prefix() {
  local ready="$WINEPREFIX/.tarnwick-prefix-ready"
  [ -f "$ready" ] && return 0
  echo "Creating the Wine prefix in $WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  wine wineboot --init >/dev/null 2>&1
  # A crashing program would otherwise wait forever on the crash dialog; it exits with code 5.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # Xvfb has no window manager: Wine draws the frames itself and does not wait
  # for a manager to map or withdraw windows (about 2 s per window otherwise).
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  # Debian's Wine does not read its own font folder: Tahoma, MS Sans Serif, Marlett...
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
  wineserver -w
  touch "$ready"
}
