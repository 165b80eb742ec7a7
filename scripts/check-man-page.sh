#!/usr/bin/env bash
# Checks that the manual page and `tarnwick --help` name the same options: each
# option of --help has an entry (a tag line) under OPTIONS in the page, and the
# page has no entry for an option that --help no longer lists.
#   bash scripts/check-man-page.sh TARNWICK PAGE
# PAGE: docs/tarnwick.1 or an installed, gzip-compressed tarnwick.1.gz.
# Run by ctest (tests/cli) and by scripts/test-packages.sh on the packaged page.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TARNWICK PAGE" >&2
  exit 2
fi
program=$1
page=$2

# Options of --help: the first column of the lines of its "Options:" section
# ("  -d,--output-dir DIR   ..."); continuation lines are indented further.
help_text=$("$program" --help)
help_options=$(awk '/^Options:/ { inside = 1; next }
                    /^[^ ]/     { inside = 0 }
                    inside && /^  -/ { print $1 }' <<<"$help_text" | tr ',' '\n' | sort -u)
if [ -z "$help_options" ]; then
  echo "check-man-page: found no options in the output of $program --help" >&2
  exit 1
fi

# Entries of the page: the tag line after each .TP of the OPTIONS section, with
# font changes, quotes and escaped hyphens taken out.
case "$page" in
  *.gz) page_text=$(gzip -dc "$page") ;;
  *) page_text=$(cat "$page") ;;
esac
page_options=$(awk '/^\.SH/ { inside = ($0 ~ /^\.SH "?OPTIONS"?$/); next }
                    inside && tag { print; tag = 0; next }
                    inside && /^\.TP/ { tag = 1 }' <<<"$page_text" |
  sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/"//g' -e 's/^\.[A-Z]* //' |
  grep -oE '(^|[ ,])--?[A-Za-z0-9][-A-Za-z0-9]*' | tr -d ' ,' | sort -u)

missing=$(comm -23 <(echo "$help_options") <(echo "$page_options"))
stale=$(comm -13 <(echo "$help_options") <(echo "$page_options"))
for option in $missing; do
  echo "check-man-page: $option is in tarnwick --help but has no entry under OPTIONS in $page" >&2
done
for option in $stale; do
  echo "check-man-page: $page has an entry for $option, which tarnwick --help does not list" >&2
done
[ -z "$missing" ] && [ -z "$stale" ] || exit 1
echo "check-man-page: the $(wc -w <<<"$help_options") options of --help have entries in $page"
