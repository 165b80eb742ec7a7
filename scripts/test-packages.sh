#!/usr/bin/env bash
# Checks the three packages that scripts/package.sh made:
#   - each is there, named with project(VERSION), and holds exactly the expected files;
#   - the .deb: control fields (version, dependencies found by dpkg-shlibdeps),
#     unpacked with dpkg -x: `tarnwick -V`, a test run on the sample project,
#     `man --warnings -l` on its page, the page documents every option of --help;
#     lintian reports no error and no warning;
#   - the tar.gz holds the same files as the .deb, byte for byte;
#   - the zip: the programs import only Windows' own DLLs; unpacked and run under
#     Wine on a virtual display: `bin\tarnwick.exe -V`, a test run, and Tarnwick.exe's
#     window comes up (then closed with Alt+F4).
#   bash scripts/test-packages.sh [PACKAGE_DIR]      (default build/packages)
# Wine runs in the Windows tests' prefix, build/windows/wineprefix (or $WINEPREFIX).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fail() { echo "test-packages: FAILED: $*" >&2; exit 1; }
say() { echo "test-packages: $*"; }

# --- second stage, inside xvfb-run: the Windows programs of the unpacked zip ---
if [ "${1:-}" = "--under-display" ]; then
  unpacked=$2
  version=$3
  source scripts/wine-prefix.sh
  pid=""
  trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
  wineserver -p
  wine cmd /c exit 0 >/dev/null 2>&1

  got=$(wine "$unpacked/bin/tarnwick.exe" -V 2>/dev/null | tr -d '\r')
  [ "$got" = "tarnwick $version" ] || fail "bin\\tarnwick.exe -V printed '$got', not 'tarnwick $version'"
  say "zip: bin\\tarnwick.exe -V: $got"
  (cd "$root/examples" && wine "$unpacked/bin/tarnwick.exe" -t --no-progress sample.gmk >/dev/null 2>&1) ||
    fail "bin\\tarnwick.exe -t examples/sample.gmk did not succeed"
  say "zip: bin\\tarnwick.exe -t examples/sample.gmk: intact"

  wine "$unpacked/Tarnwick.exe" &
  pid=$!
  window=""
  for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --name '^Tarnwick v' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "Tarnwick.exe ended without showing its window"
    sleep 0.2
  done
  [ -n "$window" ] || fail "Tarnwick.exe's window did not appear"
  title=$(xdotool getwindowname "$window")
  major_minor=$(cut -d. -f1,2 <<<"$version")
  [[ "$title" == "Tarnwick v$major_minor "* ]] || fail "the window's title is '$title', not of version $major_minor"
  say "zip: Tarnwick.exe shows its window: $title"
  # Keys go to the window under the pointer.
  xdotool mousemove --window "$window" 200 200 key alt+F4
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$pid" 2>/dev/null && fail "Tarnwick.exe did not close on Alt+F4"
  wait "$pid" || true  # its exit status is the last message's wParam, of no meaning
  pid=""
  say "zip: Tarnwick.exe closed on Alt+F4"
  exit 0
fi

packages=$(realpath "${1:-build/packages}")
bash scripts/install-deps.sh package

version=$(sed -n 's/^project(Tarnwick VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project(Tarnwick VERSION ...) in CMakeLists.txt"
deb="$packages/tarnwick_${version}_amd64.deb"
tgz="$packages/tarnwick-${version}-Linux.tar.gz"
zip="$packages/tarnwick-${version}-win64.zip"
webzip="$packages/tarnwick-${version}-web.zip"
for package in "$deb" "$tgz" "$zip" "$webzip"; do
  [ -f "$package" ] || fail "no $package: run bash scripts/package.sh first"
done
say "version $version: $(basename "$deb"), $(basename "$tgz"), $(basename "$zip")"

scratch=$(mktemp -d /tmp/tarnwick-packages.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Compares a listing with the expected one; shows both on a difference.
compare_listing() {  # NAME EXPECTED ACTUAL
  if ! diff -u <(echo "$2") <(echo "$3") >"$scratch/listing.diff"; then
    cat "$scratch/listing.diff" >&2
    fail "$1 does not hold the expected files (- expected, + found)"
  fi
  say "$1 holds the expected files:"
  sed 's/^/    /' <<<"$3"
}

# --- the .deb ---
expected_deb="drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/tarnwick
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/tarnwick/
-rw-r--r-- root/root ./usr/share/doc/tarnwick/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/tarnwick/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/tarnwick.1.gz"
compare_listing "the .deb" "$expected_deb" "$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sort -k3)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarnwick ] || fail "the .deb's Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "the .deb's Version is '$(field Version)', not $version"
[ "$(field Architecture)" = amd64 ] || fail "the .deb's Architecture is '$(field Architecture)'"
# zlib1g, libdeflate0 and libstdc++6 are only there if dpkg-shlibdeps read the program.
depends=$(field Depends | tr ',' '\n' | awk '{print $1}')
for dependency in libc6 libstdc++6 zlib1g libdeflate0; do
  grep -qxF "$dependency" <<<"$depends" || fail "the .deb does not depend on $dependency: $(field Depends)"
done
say "the .deb: Version $(field Version), Depends: $(field Depends)"

deb_root="$scratch/deb-root"
dpkg -x "$deb" "$deb_root"
got=$("$deb_root/usr/bin/tarnwick" -V)
[ "$got" = "tarnwick $version" ] || fail "the .deb's tarnwick -V printed '$got', not 'tarnwick $version'"
say "the .deb: usr/bin/tarnwick -V: $got"
"$deb_root/usr/bin/tarnwick" -t --no-progress examples/sample.gmk >/dev/null ||
  fail "the .deb's tarnwick -t examples/sample.gmk did not succeed"
say "the .deb: usr/bin/tarnwick -t examples/sample.gmk: intact"

page="$deb_root/usr/share/man/man1/tarnwick.1.gz"
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$scratch/page.txt")
[ -z "$man_warnings" ] || fail "man --warnings -l $page warns: $man_warnings"
grep -q "^Tarnwick $version " "$scratch/page.txt" || fail "the manual page does not name version $version"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "OUTPUT FILES" "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -q "^$section\$" "$scratch/page.txt" || fail "the manual page has no section $section"
done
say "the .deb: man --warnings -l tarnwick.1.gz: no warnings, all sections, version $version"
bash scripts/check-man-page.sh "$deb_root/usr/bin/tarnwick" "$page"

cmp -s "$deb_root/usr/share/doc/tarnwick/copyright" packaging/debian/copyright ||
  fail "the .deb's copyright file is not packaging/debian/copyright"

# lintian exits non-zero on a tag at its fail-on level and when it could not
# check the package (or is missing): neither may pass as "no errors".
lintian_status=0
lintian_output=$(lintian --pedantic -I -E --fail-on error,warning "$deb" 2>&1) || lintian_status=$?
lintian_output=$(grep -v '^running with root privileges' <<<"$lintian_output" || true)
say "lintian $(basename "$deb") (errors, warnings, info and pedantic tags):"
sed 's/^/    /' <<<"${lintian_output:-(nothing)}"
if grep -qE '^(E|W): ' <<<"$lintian_output"; then
  fail "lintian reports errors or warnings"
fi
[ "$lintian_status" -eq 0 ] || fail "lintian did not check the .deb (exit $lintian_status)"

# --- the tar.gz: the files of the .deb below a top folder instead of /usr ---
top="tarnwick-$version-Linux"
expected_tgz="drwxr-xr-x $top/bin/
-rwxr-xr-x $top/bin/tarnwick
drwxr-xr-x $top/share/
drwxr-xr-x $top/share/doc/
drwxr-xr-x $top/share/doc/tarnwick/
-rw-r--r-- $top/share/doc/tarnwick/changelog.gz
-rw-r--r-- $top/share/doc/tarnwick/copyright
drwxr-xr-x $top/share/man/
drwxr-xr-x $top/share/man/man1/
-rw-r--r-- $top/share/man/man1/tarnwick.1.gz"
compare_listing "the tar.gz" "$expected_tgz" "$(tar -tvzf "$tgz" | awk '{print $1, $6}' | sort -k2)"
mkdir "$scratch/tgz"
tar -xzf "$tgz" -C "$scratch/tgz"
(cd "$deb_root/usr" && find . -type f | sort | xargs sha256sum) >"$scratch/deb.sums"
(cd "$scratch/tgz/$top" && find . -type f | sort | xargs sha256sum) >"$scratch/tgz.sums"
diff -u "$scratch/deb.sums" "$scratch/tgz.sums" >&2 || fail "the tar.gz and the .deb hold different files"
got=$("$scratch/tgz/$top/bin/tarnwick" -V)
[ "$got" = "tarnwick $version" ] || fail "the tar.gz's tarnwick -V printed '$got'"
say "the tar.gz: the same files as the .deb, byte for byte; bin/tarnwick -V: $got"

# --- the zip ---
top="tarnwick-$version-win64"
expected_zip="$top/LICENSE.txt
$top/README.txt
$top/THIRD-PARTY-NOTICES.txt
$top/Tarnwick.exe
$top/bin/tarnwick.exe"
compare_listing "the zip" "$expected_zip" "$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)"
# Windows does not tell upper from lower case in file names: two such names would overwrite each other.
same_name=$(unzip -Z1 "$zip" | tr '[:upper:]' '[:lower:]' | sort | uniq -d)
[ -z "$same_name" ] || fail "the zip holds names that differ only in case: $same_name"
unzip -q "$zip" -d "$scratch/zip"
unpacked="$scratch/zip/$top"
for pair in "README.txt README.md" "LICENSE.txt LICENSE" "THIRD-PARTY-NOTICES.txt THIRD-PARTY-NOTICES.txt"; do
  read -r packaged source <<<"$pair"
  cmp -s "$unpacked/$packaged" "$source" || fail "the zip's $packaged is not $source"
done

# Nothing else is needed on a bare Windows: the programs import only the system's DLLs.
system_dlls="advapi32 comctl32 comdlg32 gdi32 kernel32 msvcrt ole32 oleaut32 shell32 shlwapi user32 uxtheme version"
for program in Tarnwick.exe bin/tarnwick.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$unpacked/$program" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
  [ -n "$dlls" ] || fail "objdump found no imports in $program"
  for dll in $dlls; do
    grep -qw "${dll%.dll}" <<<"$system_dlls" || fail "$program needs $dll, which a bare Windows does not have"
  done
  say "the zip: $program imports only system DLLs: $(echo $dlls)"
done
product_version=$(strings -el "$unpacked/Tarnwick.exe" | grep -A1 -x ProductVersion | tail -1)
[[ "$product_version" == "$version".* ]] || fail "Tarnwick.exe's version block says ProductVersion '$product_version'"
say "the zip: Tarnwick.exe's ProductVersion: $product_version"

# --- the web page's zip: the static folder, as built ---
top="tarnwick-$version-web"
expected_web="$top/LICENSE.txt
$top/THIRD-PARTY-NOTICES.txt
$top/fflate.js
$top/index.html
$top/page/core-worker.js
$top/page/files.js
$top/page/open.js
$top/page/rows.js
$top/page/status.js
$top/page/thumbnails.js
$top/page/zips.js
$top/style.css
$top/tarnwick-core.js
$top/tarnwick-core.wasm
$top/tarnwick-page.js
$top/tarnwick-worker.js"
compare_listing "the web zip" "$expected_web" "$(unzip -Z1 "$webzip" | grep -v '/$' | LC_ALL=C sort)"
unzip -q "$webzip" -d "$scratch/web"
for file in index.html style.css tarnwick-page.js tarnwick-worker.js $(cd web && echo page/*.js); do
  cmp -s "$scratch/web/$top/$file" "web/$file" || fail "the web zip's $file is not web/$file"
done
cmp -s "$scratch/web/$top/fflate.js" web/node_modules/fflate/esm/browser.js ||
  fail "the web zip's fflate.js is not the version web/package-lock.json pins"
[ "$(head -c 4 "$scratch/web/$top/tarnwick-core.wasm" | od -An -tx1 | tr -d ' ')" = 0061736d ] ||
  fail "the web zip's tarnwick-core.wasm is no WebAssembly module"
grep -q "default-src 'self'" "$scratch/web/$top/index.html" || fail "the web page has no Content-Security-Policy"
say "the web zip: the page's static folder, its sources as they are, a WebAssembly module"

# The prefix of the Windows tests (build/windows/wineprefix), made here if they did not run.
source scripts/wine-prefix.sh
ensure_wine_prefix
xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --under-display "$unpacked" "$version"

say "all package checks passed"
