#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs, and for the Windows build
# libdeflate, which Debian ships for Linux only: it is built with MinGW-w64
# from Debian's own source package (checked against its SHA-256) into
# /usr/local/x86_64-w64-mingw32. Safe to run again (it does nothing when
# everything is there). Usage: install-deps.sh core|test|windows|package|all
set -euo pipefail

core=(cmake make g++ zlib1g-dev libdeflate-dev libstb-dev libcli11-dev nlohmann-json3-dev)
test=(libgtest-dev libbenchmark-dev libssl-dev clang libclang-rt-14-dev)
windows=(g++-mingw-w64-x86-64 libz-mingw-w64-dev curl ca-certificates wine wine64 fonts-wine doctest-dev
         xvfb xauth xdotool x11-apps imagemagick fonts-dejavu-core fontconfig python3 python3-xlib
         libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3)
# Making the packages (dpkg-shlibdeps, gzip -9n) and checking them (lintian, man, unzip).
package=(dpkg-dev file gzip lintian man-db groff-base unzip zip binutils-mingw-w64-x86-64)

case "${1:-all}" in
  core) wanted=("${core[@]}") ;;
  test) wanted=("${core[@]}" "${test[@]}") ;;
  windows) wanted=("${core[@]}" "${windows[@]}") ;;
  package) wanted=("${core[@]}" "${windows[@]}" "${package[@]}") ;;
  all)  wanted=("${core[@]}" "${test[@]}" "${windows[@]}" "${package[@]}") ;;
  *) echo "usage: $0 core|test|windows|package|all" >&2; exit 1 ;;
esac

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# libdeflate for MinGW-w64: the version Debian 12 ships (libdeflate-dev), from
# its source package, so that both builds compress alike.
libdeflate_version=1.14
libdeflate_sha256=89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac
libdeflate_url=http://deb.debian.org/debian/pool/main/libd/libdeflate/libdeflate_${libdeflate_version}.orig.tar.gz
mingw_prefix=/usr/local/x86_64-w64-mingw32

build_mingw_libdeflate() {
  local stamp=$mingw_prefix/lib/libdeflate.version
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$libdeflate_version" ] && return 0
  echo "Building libdeflate $libdeflate_version for MinGW-w64 from Debian's source package"
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  curl -fsSL --retry 3 -o "$work/source.tar.gz" "$libdeflate_url"
  # Downloaded code is built only when it is exactly the source Debian ships.
  if ! echo "$libdeflate_sha256  $work/source.tar.gz" | sha256sum -c --quiet -; then
    echo "error: $libdeflate_url does not have the expected SHA-256; nothing was built" >&2
    return 1
  fi
  tar -xzf "$work/source.tar.gz" -C "$work"
  make -s -C "$work/libdeflate-$libdeflate_version" CC=x86_64-w64-mingw32-gcc-posix \
    AR=x86_64-w64-mingw32-ar -j"$(nproc)" libdeflatestatic.lib >/dev/null
  $sudo install -d "$mingw_prefix/include" "$mingw_prefix/lib"
  $sudo install -m644 "$work/libdeflate-$libdeflate_version/libdeflate.h" "$mingw_prefix/include/"
  $sudo install -m644 "$work/libdeflate-$libdeflate_version/libdeflatestatic.lib" "$mingw_prefix/lib/libdeflate.a"
  echo "$libdeflate_version" | $sudo tee "$stamp" >/dev/null
}

case "${1:-all}" in
  windows|package|all) build_mingw_libdeflate ;;
esac
