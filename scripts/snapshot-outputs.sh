#!/usr/bin/env bash
# Records everything the tool gives for every real file of ../shared's corpora,
# so that two builds can be compared after a change that must not alter
# behaviour: for each file, at -j 1 and -j 2, with and without --png, the
# extraction's files (name and SHA-256), its --json report, the --list and
# --test output, stderr and the exit status of each.
#   scripts/snapshot-outputs.sh TOOL SNAPSHOT_DIR [CORPUS_DIR...]
# (default corpora: ../shared/corpus, corpus-gm8, corpus-exe, corpus-gms where
# present). Compare two snapshots with: diff -r BEFORE AFTER
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 TOOL SNAPSHOT_DIR [CORPUS_DIR...]" >&2; exit 1; }
tool=$(realpath "$1")
snapshot=$2
shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
corpora=("$@")
if [ ${#corpora[@]} -eq 0 ]; then
  for name in corpus corpus-gm8 corpus-exe corpus-gms; do
    [ -d "$here/../shared/$name" ] && corpora+=("$here/../shared/$name")
  done
fi
[ ${#corpora[@]} -gt 0 ] || { echo "snapshot: no corpus found beside the project" >&2; exit 1; }

mkdir -p "$snapshot"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The output folder's path is the only text that differs between two runs.
normalize() { sed -e "s#$work#WORK#g"; }

files=0
for corpus in "${corpora[@]}"; do
  while IFS= read -r -d '' file; do
    key=$(basename "$corpus")__$(realpath --relative-to="$corpus" "$file" | tr '/' '_')
    for jobs in 1 2; do
      for png in "" --png; do
        record="$snapshot/$key.j$jobs${png:+.png}"
        {
          rm -rf "$work/out"
          set +e
          "$tool" --no-progress --json -j "$jobs" $png -d "$work/out" "$file" >"$work/stdout" 2>"$work/stderr"
          status=$?
          set -e
          echo "== extract: status $status"
          normalize <"$work/stdout"
          echo "-- stderr"
          normalize <"$work/stderr"
          echo "-- files"
          if [ -d "$work/out" ]; then
            (cd "$work/out" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
          fi
          for mode in --list --test; do
            set +e
            "$tool" --no-progress "$mode" -j "$jobs" $png "$file" >"$work/stdout" 2>"$work/stderr"
            status=$?
            set -e
            echo "== $mode: status $status"
            normalize <"$work/stdout"
            echo "-- stderr"
            normalize <"$work/stderr"
          done
        } >"$record"
      done
    done
    files=$((files + 1))
  done < <(find "$corpus" -type f ! -path '*/expected/*' ! -name '*.md' ! -name '*.tsv' ! -name '*.txt' \
             ! -path '*/expected-png/*' -print0 | sort -z)
done
echo "snapshot: $files files, 4 runs each, in $snapshot"
