#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs, and for the Windows build
# libdeflate, which Debian ships for Linux only: it is built with MinGW-w64
# from Debian's own source package (fetched with apt-get source through the
# system's apt configuration, checked against its SHA-256) into
# /usr/local/x86_64-w64-mingw32. Safe to run again (it does nothing when
# everything is there). Usage: install-deps.sh core|test|windows|package|all
set -euo pipefail

core=(cmake make g++ zlib1g-dev libdeflate-dev libstb-dev libcli11-dev nlohmann-json3-dev)
test=(libgtest-dev libbenchmark-dev libssl-dev clang libclang-rt-14-dev)
windows=(g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 fonts-wine doctest-dev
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
# its source package, so that both builds compress alike. The source package
# comes through the system's own apt configuration: its deb-src entries are
# derived from the configured deb entries.
libdeflate_version=1.14
libdeflate_sha256=89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac
mingw_prefix=/usr/local/x86_64-w64-mingw32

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

build_mingw_libdeflate() {
  local stamp=$mingw_prefix/lib/libdeflate.version
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$libdeflate_version" ] &&
     [ -f "$mingw_prefix/lib/libdeflate.a" ] && [ -f "$mingw_prefix/include/libdeflate.h" ]; then
    return 0
  fi
  # The source of the libdeflate-dev that is installed (Debian's revision
  # included); its upstream version must be the one pinned here.
  local source_package source_version
  source_package=$(dpkg-query -W -f='${source:Package}' libdeflate-dev)
  source_version=$(dpkg-query -W -f='${source:Version}' libdeflate-dev)
  if [ "${source_version%-*}" != "$libdeflate_version" ]; then
    echo "error: libdeflate-dev is $source_version, not $libdeflate_version: update libdeflate_version" \
         "and libdeflate_sha256 in $0" >&2
    return 1
  fi
  echo "Building libdeflate $libdeflate_version for MinGW-w64 from Debian's source package $source_package $source_version"

  # A private apt state: the derived deb-src entries, their index files and
  # apt's caches live in the work folder, so the machine's apt configuration,
  # lists and caches stay as they were. Everything else (proxies, keys,
  # Signed-By) is the system's own configuration.
  work=$(mktemp -d)
  chmod 755 "$work"  # apt downloads as the unprivileged _apt user
  mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" \
           "$work/download"
  derive_source_entries "$work/apt"
  local apt_private=(-o Dir::Etc::SourceList="$work/apt/sources.list"
                     -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
                     -o Dir::State::Lists="$work/apt/lists"
                     -o Dir::Cache="$work/apt/cache")
  if id -u _apt >/dev/null 2>&1; then
    $sudo chown _apt "$work/download"
  fi
  $sudo apt-get "${apt_private[@]}" update -qq
  # apt checks each file against the signed index (Sources) before it keeps it.
  (cd "$work/download" &&
   $sudo apt-get "${apt_private[@]}" source -qq --download-only --only-source \
     "$source_package=$source_version" >/dev/null)

  local dsc orig=$work/download/${source_package}_${libdeflate_version}.orig.tar.gz
  dsc=$work/download/${source_package}_${source_version#*:}.dsc
  # Downloaded code is built only when it is exactly the source Debian ships:
  # every file the .dsc lists, with the SHA-256 it gives, and the upstream
  # tarball with the SHA-256 pinned here.
  if [ ! -f "$dsc" ]; then
    echo "error: apt-get source gave no $(basename "$dsc"); nothing was built" >&2
    return 1
  fi
  local listed
  listed=$(awk '/^Checksums-Sha256:/ { inside = 1; next }
                inside && /^ / { print $1 "  " $3; next }
                { inside = 0 }' "$dsc")
  if [ -z "$listed" ] || ! (cd "$work/download" && sha256sum -c --quiet --strict - <<<"$listed"); then
    echo "error: the files of $(basename "$dsc") do not have the SHA-256 it lists; nothing was built" >&2
    return 1
  fi
  if ! grep -q " $(basename "$orig")\$" <<<"$listed" ||
     ! echo "$libdeflate_sha256  $orig" | sha256sum -c --quiet -; then
    echo "error: $(basename "$orig") does not have the expected SHA-256; nothing was built" >&2
    return 1
  fi

  # The upstream source as released: Debian's one patch to 1.14 (armhf.patch)
  # changes ARM code only, which this x86-64 build does not compile.
  tar -xzf "$orig" -C "$work"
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
