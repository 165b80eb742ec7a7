#!/usr/bin/env bash
# Builds the release packages with CPack and puts them in build/packages/:
#   tarnwick_VERSION_amd64.deb      the command-line tool for Debian and Ubuntu
#   tarnwick-VERSION-Linux.tar.gz   the same files, to unpack anywhere
#   tarnwick-VERSION-win64.zip      Tarnwick.exe and tarnwick.exe for Windows
#   tarnwick-VERSION-web.zip        the web page: one static folder for any web host
# VERSION is project(VERSION) of CMakeLists.txt. Release builds without tests
# or benchmarks, in build/package-native, build/package-windows and build/package-web.
#   bash scripts/package.sh
# scripts/test-packages.sh checks the result. See docs/packaging.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

native="$root/build/package-native"
windows="$root/build/package-windows"
web="$root/build/package-web"
packages="$root/build/packages"
build_options=(-DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF
               -DTARNWICK_BUILD_FUZZ=OFF)

bash scripts/install-deps.sh package
bash scripts/install-deps.sh web

# The Linux program is built with Debian's hardening flags, as a Debian package
# would be (given on the command line, so that they reach an existing build folder too).
echo "==== Linux packages (build/package-native)"
debian_flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$native" "${build_options[@]}" \
  -DCMAKE_C_FLAGS="$(debian_flag CPPFLAGS) $(debian_flag CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(debian_flag CPPFLAGS) $(debian_flag CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(debian_flag LDFLAGS)" >/dev/null
cmake --build "$native" -j2
rm -rf "$native/cpack"
(cd "$native" && cpack -B "$native/cpack")

echo "==== Windows package (build/package-windows)"
cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  "${build_options[@]}" >/dev/null
cmake --build "$windows" -j2
rm -rf "$windows/cpack"
(cd "$windows" && cpack -B "$windows/cpack")

echo "==== the web page (build/package-web)"
(cd web && npm ci --no-fund --no-audit --loglevel=error)
NODE_PATH=/usr/share/nodejs cmake -S . -B "$web" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/emscripten.cmake" \
  "${build_options[@]}" -DTARNWICK_BUILD_CLI=OFF >/dev/null
cmake --build "$web" -j2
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
