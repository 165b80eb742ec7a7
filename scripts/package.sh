#!/usr/bin/env bash
# Builds the release packages with CPack and puts them in build/packages/:
#   tarnwick_VERSION_amd64.deb      the command-line tool for Debian and Ubuntu
#   tarnwick-VERSION-Linux.tar.gz   the same files, to unpack anywhere
#   tarnwick-VERSION-win64.zip      Tarnwick.exe and tarnwick.exe for Windows
#   tarnwick-VERSION-web.zip        the web page: one static folder for any web host
# VERSION is project(VERSION) of CMakeLists.txt. The packages are made from
# the build folders of the presets, build/native (hardened as Debian builds
# its packages), build/windows and build/web: the builds scripts/test.sh
# tests are the ones that ship, and after it nothing is built again. A folder
# not configured yet is configured here without tests or benchmarks.
#   bash scripts/package.sh
# scripts/test-packages.sh checks the result. See docs/packaging.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

native="$root/build/native"
windows="$root/build/windows"
web="$root/build/web"
packages="$root/build/packages"

bash scripts/install-deps.sh package
bash scripts/install-deps.sh web

# Configures a preset's folder (the preset's flags always; a new folder
# without tests, while the test command's keeps them), builds what is not
# built yet, and runs CPack there.
package_preset() {  # PRESET FOLDER
  local options=()
  [ -f "$2/CMakeCache.txt" ] || options=(-DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF)
  cmake --preset "$1" "${options[@]}" >/dev/null
  cmake --build --preset "$1"
  rm -rf "$2/cpack"
  (cd "$2" && cpack -B "$2/cpack")
}

echo "==== Linux packages (build/native)"
package_preset native "$native"

echo "==== Windows package (build/windows)"
package_preset windows "$windows"

echo "==== the web page (build/web)"
bash scripts/build-web.sh --no-deps
version=$(sed -n 's/^project(Tarnwick VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
top="tarnwick-$version-web"
rm -rf "$web/zip"
mkdir -p "$web/zip/$top"
cp -R "$web"/web/site/. "$web/zip/$top/"
cp LICENSE "$web/zip/$top/LICENSE.txt"
cp THIRD-PARTY-NOTICES.txt "$web/zip/$top/THIRD-PARTY-NOTICES.txt"
# The same bytes for the same build: fixed times, names in order, no extra fields.
find "$web/zip/$top" -exec touch -h -d "@0" {} +
(cd "$web/zip" && find "$top" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D "$web/zip/$top.zip" -@)

mkdir -p "$packages"
rm -f "$packages"/tarnwick_*.deb "$packages"/tarnwick-*.tar.gz "$packages"/tarnwick-*.zip
cp "$native"/cpack/tarnwick_*.deb "$native"/cpack/tarnwick-*.tar.gz "$windows"/cpack/tarnwick-*.zip "$packages/"
cp "$web/zip/$top.zip" "$packages/"
echo
echo "The packages are in $packages:"
(cd "$packages" && ls -l tarnwick_*.deb tarnwick-*.tar.gz tarnwick-*.zip)
