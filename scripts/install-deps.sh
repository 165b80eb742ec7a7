#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs; safe to run again (it does
# nothing when everything is there). Usage: install-deps.sh core|test|package|all
set -euo pipefail

core=(cmake make g++ zlib1g-dev libstb-dev libcli11-dev nlohmann-json3-dev)
test=(libgtest-dev libbenchmark-dev libssl-dev clang libclang-rt-14-dev)
windows=(g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 fonts-wine doctest-dev
         xvfb xauth xdotool x11-apps imagemagick fonts-dejavu-core fontconfig python3 python3-xlib
         libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3)
# Making the packages (dpkg-shlibdeps, gzip -9n) and checking them (lintian, man, unzip).
package=(dpkg-dev file gzip lintian man-db groff-base unzip zip binutils-mingw-w64-x86-64)

case "${1:-all}" in
  core) wanted=("${core[@]}") ;;
  test) wanted=("${core[@]}" "${test[@]}") ;;
  package) wanted=("${core[@]}" "${windows[@]}" "${package[@]}") ;;
  all)  wanted=("${core[@]}" "${test[@]}" "${windows[@]}" "${package[@]}") ;;
  *) echo "usage: $0 core|test|package|all" >&2; exit 1 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
