#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs, and for the Windows build
# libdeflate and libbz2, which Debian ships for Linux only: they are built with
# MinGW-w64 from Debian's own source packages (fetched with apt-get source
# through the system's apt configuration, checked against their SHA-256) into
# /usr/local/x86_64-w64-mingw32; for the web page, zlib, libdeflate and libbz2
# are built the same way with Emscripten into /usr/local/wasm32-emscripten.
# Safe to run again (it does nothing when everything is there).
# Usage: install-deps.sh core|test|windows|package|web|all
set -euo pipefail

core=(cmake make g++ zlib1g-dev libdeflate-dev libbz2-dev libstb-dev libcli11-dev nlohmann-json3-dev)
test=(libgtest-dev libbenchmark-dev libssl-dev clang libclang-rt-14-dev)
windows=(g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 fonts-wine doctest-dev
         xvfb xauth xdotool x11-apps imagemagick fonts-dejavu-core fontconfig python3 python3-xlib
         libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3)
# Making the packages (dpkg-shlibdeps, gzip -9n) and checking them (lintian, man, unzip).
package=(dpkg-dev file gzip lintian man-db groff-base unzip zip binutils-mingw-w64-x86-64)
# The web page: Emscripten builds the core for WebAssembly; the page's tests
# and its screenshot run Debian's Chromium headless, driven from Node.js
# (npm installs the page's pinned packages; the machine's own Node.js is
# used where there is one).
web=(emscripten chromium fonts-dejavu-core zip)
if ! command -v npm >/dev/null 2>&1; then
  web+=(nodejs npm)
fi

case "${1:-all}" in
  core) wanted=("${core[@]}") ;;
  test) wanted=("${core[@]}" "${test[@]}") ;;
  windows) wanted=("${core[@]}" "${windows[@]}") ;;
  package) wanted=("${core[@]}" "${windows[@]}" "${package[@]}") ;;
  web) wanted=("${core[@]}" "${web[@]}") ;;
  all)  wanted=("${core[@]}" "${test[@]}" "${windows[@]}" "${package[@]}" "${web[@]}") ;;
  *) echo "usage: $0 core|test|windows|package|web|all" >&2; exit 1 ;;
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
# its source package, so that both builds compress alike. The source package
# comes through the system's own apt configuration: its deb-src entries are
# derived from the configured deb entries.
libdeflate_version=1.14
libdeflate_sha256=89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac
mingw_prefix=/usr/local/x86_64-w64-mingw32
# zlib for WebAssembly: the version of zlib1g-dev (Debian's upstream tarball is
# repacked, hence .dfsg).
zlib_version=1.2.13.dfsg
zlib_sha256=71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1
wasm_prefix=/usr/local/wasm32-emscripten
# libbz2 for both (GameMaker Studio's bzip2-compressed texture pages): the
# version of libbz2-dev; Debian's orig tarball is upstream's, and none of
# Debian's patches to it touches the library's sources.
bzip2_version=1.0.8
bzip2_sha256=ab5a03176ee106d3f0fa90e381da478ddae405918153cca248e682cd0c4a2269

# The work folder of the build, removed however the script ends.
work=""
trap '[ -z "$work" ] || $sudo rm -rf "$work"' EXIT

# Writes, into the folder $1, a deb-src entry for every deb entry of the
# system's sources: deb822 stanzas (*.sources) with Types: deb-src, one-line
# entries (sources.list, *.list) with deb-src. Options, Signed-By and
# Enabled are kept as they are.
derive_source_entries() {
  local into=$1 sourcelist sourceparts file
  eval "$(apt-config shell sourcelist Dir::Etc::sourcelist/f sourceparts Dir::Etc::sourceparts/d)"
  : >"$into/sources.list"
  for file in "$sourcelist" "$sourceparts"*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$into/sources.list"
  done
  for file in "$sourceparts"*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         { kept = ""; binary = 0; n = split($0, lines, "\n")
           for (i = 1; i <= n; i++) {
             if (lines[i] ~ /^#/) continue
             if (tolower(lines[i]) ~ /^types:/) {
               if ((" " substr(lines[i], 7) " ") ~ /[ \t]deb[ \t]/) binary = 1
               lines[i] = "Types: deb-src"
             }
             kept = kept lines[i] "\n"
           }
           if (binary) printf "%s\n", kept }' "$file" >"$into/sources.list.d/$(basename "$file")"
  done
  if ! grep -qs '^deb-src\|^Types: deb-src' "$into/sources.list" "$into"/sources.list.d/*.sources; then
    echo "error: the apt configuration has no deb entry to derive a deb-src entry from" >&2
    return 1
  fi
}

# Fetches the Debian source package of the installed binary package $1 (its
# upstream version must be $2) into a new work folder, and checks it: every
# file its .dsc lists against the SHA-256 given there, and the upstream
# tarball against $3, pinned here. Sets fetched_orig to the tarball's path.
# Downloaded code is built only when it is exactly the source Debian ships.
fetch_debian_source() {
  local binary_package=$1 upstream_version=$2 orig_sha256=$3
  local source_package source_version
  source_package=$(dpkg-query -W -f='${source:Package}' "$binary_package")
  source_version=$(dpkg-query -W -f='${source:Version}' "$binary_package")
  local upstream=${source_version#*:}
  upstream=${upstream%-*}
  if [ "$upstream" != "$upstream_version" ]; then
    echo "error: $binary_package is $source_version, not $upstream_version: update the pinned version" \
         "and SHA-256 in $0" >&2
    return 1
  fi
  echo "Fetching Debian's source package $source_package $source_version"

  # A private apt state: the derived deb-src entries, their index files and
  # apt's caches live in the work folder, so the machine's apt configuration,
  # lists and caches stay as they were. Everything else (proxies, keys,
  # Signed-By) is the system's own configuration.
  [ -n "$work" ] || work=$(mktemp -d)
  chmod 755 "$work"  # apt downloads as the unprivileged _apt user
  local download=$work/download-$source_package
  if [ ! -d "$work/apt" ]; then
    mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
    derive_source_entries "$work/apt"
    apt_private=(-o Dir::Etc::SourceList="$work/apt/sources.list"
                 -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
                 -o Dir::State::Lists="$work/apt/lists"
                 -o Dir::Cache="$work/apt/cache")
    $sudo apt-get "${apt_private[@]}" update -qq
  fi
  mkdir -p "$download"
  if id -u _apt >/dev/null 2>&1; then
    $sudo chown _apt "$download"
  fi
  # apt checks each file against the signed index (Sources) before it keeps it.
  (cd "$download" &&
   $sudo apt-get "${apt_private[@]}" source -qq --download-only --only-source \
     "$source_package=$source_version" >/dev/null)

  local dsc=$download/${source_package}_${source_version#*:}.dsc
  if [ ! -f "$dsc" ]; then
    echo "error: apt-get source gave no $(basename "$dsc"); nothing was built" >&2
    return 1
  fi
  local listed
  listed=$(awk '/^Checksums-Sha256:/ { inside = 1; next }
                inside && /^ / { print $1 "  " $3; next }
                { inside = 0 }' "$dsc")
  if [ -z "$listed" ] || ! (cd "$download" && sha256sum -c --quiet --strict - <<<"$listed"); then
    echo "error: the files of $(basename "$dsc") do not have the SHA-256 it lists; nothing was built" >&2
    return 1
  fi
  fetched_orig=$(ls "$download/${source_package}_${upstream_version}".orig.tar.* 2>/dev/null | head -1)
  if [ -z "$fetched_orig" ] || ! grep -q " $(basename "$fetched_orig")\$" <<<"$listed" ||
     ! echo "$orig_sha256  $fetched_orig" | sha256sum -c --quiet -; then
    echo "error: the upstream tarball of $source_package does not have the expected SHA-256; nothing was built" >&2
    return 1
  fi
}

build_mingw_libdeflate() {
  local stamp=$mingw_prefix/lib/libdeflate.version
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$libdeflate_version" ] &&
     [ -f "$mingw_prefix/lib/libdeflate.a" ] && [ -f "$mingw_prefix/include/libdeflate.h" ]; then
    return 0
  fi
  echo "Building libdeflate $libdeflate_version for MinGW-w64"
  fetch_debian_source libdeflate-dev "$libdeflate_version" "$libdeflate_sha256"
  local source=$work/mingw-libdeflate
  mkdir -p "$source"
  # The upstream source as released: Debian's one patch to 1.14 (armhf.patch)
  # changes ARM code only, which this x86-64 build does not compile.
  tar -xzf "$fetched_orig" -C "$source" --strip-components=1
  make -s -C "$source" CC=x86_64-w64-mingw32-gcc-posix \
    AR=x86_64-w64-mingw32-ar -j"$(nproc)" libdeflatestatic.lib >/dev/null
  $sudo install -d "$mingw_prefix/include" "$mingw_prefix/lib"
  $sudo install -m644 "$source/libdeflate.h" "$mingw_prefix/include/"
  $sudo install -m644 "$source/libdeflatestatic.lib" "$mingw_prefix/lib/libdeflate.a"
  echo "$libdeflate_version" | $sudo tee "$stamp" >/dev/null
}

# zlib and libdeflate for WebAssembly (the web page's build with Emscripten):
# the versions Debian 12 ships, from their source packages, into
# /usr/local/wasm32-emscripten. zlib only inflates there, libdeflate encodes
# the PNG files as in the native build. Debian's two patches to zlib touch
# its build files (minizip's flags, the shared library), not its sources.
build_wasm_libraries() {
  local stamp=$wasm_prefix/lib/tarnwick-libraries.version
  local want="zlib $zlib_version libdeflate $libdeflate_version"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -f "$wasm_prefix/lib/libz.a" ] &&
     [ -f "$wasm_prefix/lib/libdeflate.a" ]; then
    return 0
  fi
  # Emscripten's optimizer finds Debian's JavaScript modules (acorn) only
  # here when the system's node is not Debian's.
  export NODE_PATH=/usr/share/nodejs
  echo "Building zlib $zlib_version and libdeflate $libdeflate_version for WebAssembly"
  fetch_debian_source zlib1g-dev "$zlib_version" "$zlib_sha256"
  local zlib_source=$work/wasm-zlib
  mkdir -p "$zlib_source"
  tar -xf "$fetched_orig" -C "$zlib_source" --strip-components=1
  local objects=() name
  for name in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees \
              trees uncompr zutil; do
    emcc -O3 -DHAVE_UNISTD_H -c "$zlib_source/$name.c" -o "$zlib_source/$name.o"
    objects+=("$zlib_source/$name.o")
  done
  emar rcs "$zlib_source/libz.a" "${objects[@]}"

  fetch_debian_source libdeflate-dev "$libdeflate_version" "$libdeflate_sha256"
  local deflate_source=$work/wasm-libdeflate
  mkdir -p "$deflate_source"
  tar -xf "$fetched_orig" -C "$deflate_source" --strip-components=1
  make -s -C "$deflate_source" CC=emcc AR=emar CFLAGS=-O3 -j"$(nproc)" libdeflate.a >/dev/null

  $sudo install -d "$wasm_prefix/include" "$wasm_prefix/lib"
  $sudo install -m644 "$zlib_source/zlib.h" "$zlib_source/zconf.h" "$deflate_source/libdeflate.h" \
    "$wasm_prefix/include/"
  $sudo install -m644 "$zlib_source/libz.a" "$deflate_source/libdeflate.a" "$wasm_prefix/lib/"
  echo "$want" | $sudo tee "$stamp" >/dev/null
}

# libbz2 from Debian's source package of bzip2, built with the C compiler $1
# and the archiver $2 into the prefix $3: the library's seven sources, as its
# Makefile compiles them for libbz2.a (bzlib.h declares the functions for a
# static library unless BZ_IMPORT is defined, on Windows too).
build_libbz2() {
  local cc=$1 ar=$2 prefix=$3
  local stamp=$prefix/lib/libbz2.version
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$bzip2_version" ] &&
     [ -f "$prefix/lib/libbz2.a" ] && [ -f "$prefix/include/bzlib.h" ]; then
    return 0
  fi
  echo "Building libbz2 $bzip2_version into $prefix"
  fetch_debian_source libbz2-dev "$bzip2_version" "$bzip2_sha256"
  local source
  source=$work/libbz2-$(basename "$prefix")
  mkdir -p "$source"
  tar -xzf "$fetched_orig" -C "$source" --strip-components=1
  local objects=() name
  for name in blocksort huffman crctable randtable compress decompress bzlib; do
    $cc -O2 -D_FILE_OFFSET_BITS=64 -c "$source/$name.c" -o "$source/$name.o"
    objects+=("$source/$name.o")
  done
  $ar rcs "$source/libbz2.a" "${objects[@]}"
  $sudo install -d "$prefix/include" "$prefix/lib"
  $sudo install -m644 "$source/bzlib.h" "$prefix/include/"
  $sudo install -m644 "$source/libbz2.a" "$prefix/lib/"
  echo "$bzip2_version" | $sudo tee "$stamp" >/dev/null
}

case "${1:-all}" in
  windows|package|all)
    build_mingw_libdeflate
    build_libbz2 x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-ar "$mingw_prefix" ;;
esac
case "${1:-all}" in
  web|all)
    build_wasm_libraries
    build_libbz2 emcc emar "$wasm_prefix" ;;
esac
