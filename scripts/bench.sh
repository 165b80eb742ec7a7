#!/usr/bin/env bash
# Whole-program benchmark: times `tarnwick PROJECT -d OUT -q` against a baseline
# that does the least work any zlib-based extractor must do, on three generated
# projects (a ~200 MB 7.0 project of large images and sounds, a 6.x project
# of ~6,000 small sprite images, and an 8.0 project with ~200 MB of pixels in
# sprites and backgrounds, written as PNG), and checks the performance targets:
#   - with -j 1 (one thread), extraction time (median of the per-round ratios)
#     at most 0.80 x the baseline on the 7.0 project, 0.90 x on the 6.x
#     project and 1.10 x on the 8.0 project
#   - with the default -j, 7.0 at most 0.55 x and 6.x at most 0.70 x the
#     baseline (and 6.x never above its -j 1), 8.0 at most 0.55 x the tool's
#     own -j 1 time
#   - 7.0 decoding at 1 GB/s or more on one core (micro-benchmark, CPU time)
#   - peak memory <= project size + 1.5 x largest inflated resource + 32 MiB;
#     for the 8.0 project, project size + 2 x the largest resource it writes
#     (an image's pixels, a sound's data) + 32 MiB, at -j 1 and every core
#   - 8.0: the same pixels as the baseline's PNG files, none of them larger
#   - 8.0: --list and --test at most 0.3 x the extraction's time (-j 1)
#   - crafted 8.x projects (a nested zlib bomb, a padded record, 10 million
#     empty sub-images, ...) and crafted compiled games (icon resources named
#     57,000 times or pointing back at themselves, a 32768 x 32768 font
#     atlas, nested zlib images, a 2^31 x 2^31 collision mask): at most 64 MiB
#     extracting, listing and testing, at -j 1 and every core; each game in
#     under 2 s
#   - the 8.0 project wrapped as a compiled game: extracting the game at most
#     1.15 x the project's own time (median of the per-round ratios), at -j 1
#     and at the default -j; the same files as the project's; peak memory
#     <= game size + 2 x the largest resource written + 32 MiB
# and prints how the time scales with -j 1, 2 and 4 (one run each, after the rounds).
# Prints PASS/FAIL per target; exits 1 if any target fails.
#
# Usage: bash scripts/bench.sh [--rounds N] [--scale F] [--project NAME]...
# --project runs only the named projects (large701.gmk, sprites600.gm6,
# pixels800.gmk, crafted for the crafted 8.x projects and games, or game for the 8.0
# project against itself as a game; the 7.0 decoding figure is then left out).
# Environment: BENCH_BUILD_DIR (default build/bench), BENCH_DATA_DIR (default
# build/bench-data), BENCH_OUT_DIR (default a folder in /dev/shm, else in the data dir).
# Takes a few minutes; not part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=7
scale=1
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --scale) scale="$2"; shift 2 ;;
    --project) only+=("$2"); shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--scale F] [--project NAME]..." >&2; exit 2 ;;
  esac
done

build="${BENCH_BUILD_DIR:-build/bench}"
data="${BENCH_DATA_DIR:-build/bench-data}"

bash scripts/install-deps.sh test

echo "==== building (Release) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_CLI=ON \
  -DTARNWICK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target tarnwick tarnwick_baseline_extract tarnwick_make_bench_projects \
  tarnwick_measure tarnwick_micro_bench tarnwick_compare_outputs tarnwick_make_crafted_projects

cores=$(nproc)
tool=""
for candidate in "$build/tarnwick" "$build/src/cli/tarnwick"; do
  [ -x "$candidate" ] && { tool="$candidate"; break; }
done
[ -n "$tool" ] || { echo "the tarnwick program was not built" >&2; exit 1; }
baseline="$build/bench/tarnwick_baseline_extract"
measure="$build/bench/tarnwick_measure"
generator="$build/bench/tarnwick_make_bench_projects"
compare="$build/bench/tarnwick_compare_outputs"
micro="$build/bench/tarnwick_micro_bench"
crafted_generator="$build/bench/tarnwick_make_crafted_projects"

# The projects are generated once per generator build and scale.
stamp="$data/.generated"
want_stamp="$(cksum <"$generator" | cut -d' ' -f1) $scale"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want_stamp" ]; then
  echo "==== generating the projects into $data"
  rm -rf "$data"
  "$generator" "$data" --scale "$scale"
  echo "$want_stamp" >"$stamp"
fi

# Output goes to tmpfs when there is room, so the disk's write-back does not
# land in the middle of a later run; both programs write to the same place.
if [ -n "${BENCH_OUT_DIR:-}" ]; then
  out_root="$BENCH_OUT_DIR"
elif [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR==2{print $4}')" -gt 2000000 ]; then
  out_root="/dev/shm/tarnwick-bench.$$"
else
  out_root="$data/out"
fi
mkdir -p "$out_root"
cleanup() { rm -rf "$out_root"; }
trap cleanup EXIT

median() { sort -g | awk '{v[NR]=$1} END{if (NR%2) print v[(NR+1)/2]; else printf "%.6f\n", (v[NR/2]+v[NR/2+1])/2}'; }
# The per-round ratios of the times (the first field of each line of a result
# file of bench/measure.cpp) in two result files of the same rounds, in order.
elapsed_ratios() { paste -d' ' <(cut -d' ' -f1 "$1") <(cut -d' ' -f1 "$2") | awk '{printf "%.6f\n", $1/$2}'; }
max() { sort -g | tail -1; }

verdict() {  # verdict NAME OK(0/1) DETAIL
  if [ "$2" = 1 ]; then echo "PASS  $1: $3"; else echo "FAIL  $1: $3"; fi
}
summary=()

bench_project() {
  local name="$1"
  local project="$data/$name"
  local manifest="$project.blocks"
  local out="$out_root/out"
  local results="$out_root/$name"
  mkdir -p "$results"
  : >"$results/tool"
  : >"$results/tooln"
  : >"$results/baseline"

  echo
  echo "==== $name: $(stat -c %s "$project") bytes, $(head -1 "$manifest" | cut -d' ' -f3) files"

  # One untimed run of each: warms the page cache with the project (both then
  # read it from the same warm cache) and checks that the two write the same
  # files; for an 8.x project, the same pixels in PNG files no larger than the
  # baseline's.
  local gm8=0
  [ "$(head -1 "$manifest" | cut -d' ' -f1)" = tarnwick-bench-gm8 ] && gm8=1
  rm -rf "$out_root/check-tool" "$out_root/check-baseline"
  "$tool" "$project" -d "$out_root/check-tool" -q
  "$baseline" "$project" "$manifest" "$out_root/check-baseline"
  if [ "$gm8" = 1 ]; then
    local compared
    if ! compared=$("$compare" "$out_root/check-tool" "$out_root/check-baseline"); then
      echo "the baseline and tarnwick wrote different files" >&2
      exit 1
    fi
    echo "$compared"
    summary+=("$(verdict "PNG files, $name" 1 "$compared")")
  elif ! diff -rq "$out_root/check-tool" "$out_root/check-baseline" >/dev/null; then
    echo "the baseline and tarnwick wrote different files:" >&2
    diff -rq "$out_root/check-tool" "$out_root/check-baseline" | head >&2
    exit 1
  fi
  local files
  files=$(find "$out_root/check-tool" -type f | wc -l)
  [ "$gm8" = 1 ] || echo "same $files files, byte for byte, from both"
  rm -rf "$out_root/check-tool" "$out_root/check-baseline"

  run_tool() { rm -rf "$out"; sync; "$measure" "$results/tool" "$tool" "$project" -d "$out" -q -j 1; }
  run_tooln() { rm -rf "$out"; sync; "$measure" "$results/tooln" "$tool" "$project" -d "$out" -q; }
  run_baseline() { rm -rf "$out"; sync; "$measure" "$results/baseline" "$baseline" "$project" "$manifest" "$out"; }
  for round in $(seq 1 "$rounds"); do
    # Rotate which goes first, so a slow spell hits all alike.
    case $((round % 3)) in
      1) run_tool; run_tooln; run_baseline ;;
      2) run_baseline; run_tool; run_tooln ;;
      0) run_tooln; run_baseline; run_tool ;;
    esac
    printf 'round %d: tarnwick -j 1 %.3f s (%d faults), tarnwick default -j (up to %d) %.3f s (%d faults), baseline %.3f s (%d faults); load %s\n' \
      "$round" "$(tail -1 "$results/tool" | cut -d' ' -f1)" "$(tail -1 "$results/tool" | cut -d' ' -f6)" \
      "$cores" "$(tail -1 "$results/tooln" | cut -d' ' -f1)" "$(tail -1 "$results/tooln" | cut -d' ' -f6)" \
      "$(tail -1 "$results/baseline" | cut -d' ' -f1)" "$(tail -1 "$results/baseline" | cut -d' ' -f6)" \
      "$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo '?')"
    # A run that failed must not pass for a fast one.
    for program in tool tooln baseline; do
      if [ "$(tail -1 "$results/$program" | cut -d' ' -f3)" != 0 ]; then
        echo "a run failed" >&2
        exit 1
      fi
    done
  done
  rm -rf "$out"

  # How the time scales with the number of threads (one run each).
  local scaling="scaling:"
  for jobs in 1 2 4; do
    rm -rf "$out"; sync
    "$measure" "$results/scale$jobs" "$tool" "$project" -d "$out" -q -j "$jobs"
    scaling+=$(printf ' -j %d %.3f s (%d KiB, %d faults);' "$jobs" "$(cut -d' ' -f1 "$results/scale$jobs")" \
      "$(cut -d' ' -f2 "$results/scale$jobs")" "$(cut -d' ' -f6 "$results/scale$jobs")")
  done
  rm -rf "$out"
  echo "$scaling"

  local tool_cpu baseline_cpu cpu_ratio
  tool_cpu=$(awk '{printf "%.6f\n", $4+$5}' "$results/tool" | median)
  baseline_cpu=$(awk '{printf "%.6f\n", $4+$5}' "$results/baseline" | median)
  cpu_ratio=$(paste -d' ' "$results/tool" "$results/baseline" | awk '{printf "%.6f\n", ($4+$5)/($10+$11)}' | median)
  local tool_median baseline_median ratio tool_rss baseline_rss size largest bound_kib
  tool_median=$(cut -d' ' -f1 "$results/tool" | median)
  baseline_median=$(cut -d' ' -f1 "$results/baseline" | median)
  ratio=$(elapsed_ratios "$results/tool" "$results/baseline" | median)
  tool_rss=$(cat "$results/tool" "$results/tooln" | cut -d' ' -f2 | max)
  local tooln_median ratio_n ratio_own
  tooln_median=$(cut -d' ' -f1 "$results/tooln" | median)
  ratio_n=$(elapsed_ratios "$results/tooln" "$results/baseline" | median)
  ratio_own=$(elapsed_ratios "$results/tooln" "$results/tool" | median)
  baseline_rss=$(cut -d' ' -f2 "$results/baseline" | max)
  size=$(stat -c %s "$project")
  local factor=1.5 what="largest"
  if [ "$gm8" = 1 ]; then
    # The largest resource written: an image's pixels or a sound's data
    # (form 1, a settings image, lists its stream; the BMPs here are small).
    largest=$(awk 'NR>1 && $3!=1 && $5>m {m=$5} END{print m+0}' "$manifest")
    factor=2
    what="largest resource written"
  else
    largest=$(awk 'NR>1 && $3>m {m=$3} END{print m+0}' "$manifest")
  fi
  bound_kib=$(awk -v s="$size" -v l="$largest" -v f="$factor" 'BEGIN{printf "%d", (s + f*l + 32*1048576)/1024}')

  printf 'median time: tarnwick -j 1 %.3f s, baseline %.3f s; median ratio %.3f\n' "$tool_median" "$baseline_median" "$ratio"
  printf 'median time: tarnwick, default -j (up to %d threads) %.3f s; median ratio %.3f to the baseline, %.3f to -j 1\n' \
    "$cores" "$tooln_median" "$ratio_n" "$ratio_own"
  printf 'median CPU time (user+system, for comparison): tarnwick %.3f s, baseline %.3f s; median ratio %.3f\n' \
    "$tool_cpu" "$baseline_cpu" "$cpu_ratio"
  printf 'median minor page faults: tarnwick -j 1 %d, tarnwick default -j (up to %d) %d, baseline %d\n' \
    "$(cut -d' ' -f6 "$results/tool" | median)" "$cores" "$(cut -d' ' -f6 "$results/tooln" | median)" \
    "$(cut -d' ' -f6 "$results/baseline" | median)"
  printf 'peak memory: tarnwick %d KiB, baseline %d KiB; bound %d KiB (project %d + %s x %s %d + 32 MiB)\n' \
    "$tool_rss" "$baseline_rss" "$bound_kib" "$size" "$factor" "$what" "$largest"
  local limit1=1.10
  case "$name" in
    large701.gmk) limit1=0.80 ;;
    sprites600.gm6) limit1=0.90 ;;
  esac
  summary+=("$(verdict "time ratio -j 1, $name" "$(awk -v r="$ratio" -v l="$limit1" 'BEGIN{print (r <= l) ? 1 : 0}')" \
    "$(printf '%.3f (<= %s)' "$ratio" "$limit1")")")
  local limit against value
  case "$name" in
    large701.gmk) limit=0.55; against="the baseline"; value=$ratio_n ;;
    sprites600.gm6) limit=0.70; against="the baseline"; value=$ratio_n ;;
    *) limit=0.55; against="-j 1"; value=$ratio_own ;;
  esac
  summary+=("$(verdict "time ratio default -j to $against, $name" \
    "$(awk -v r="$value" -v l="$limit" 'BEGIN{print (r <= l) ? 1 : 0}')" "$(printf '%.3f (<= %s)' "$value" "$limit")")")
  if [ "$name" = sprites600.gm6 ]; then
    summary+=("$(verdict "default -j never above -j 1, $name" \
      "$(awk -v r="$ratio_own" 'BEGIN{print (r <= 1.0) ? 1 : 0}')" "$(printf '%.3f of -j 1 (<= 1)' "$ratio_own")")")
  fi
  summary+=("$(verdict "peak memory, $name" "$([ "$tool_rss" -le "$bound_kib" ] && echo 1 || echo 0)" \
    "$tool_rss KiB (<= $bound_kib KiB)")")

  if [ "$gm8" = 1 ]; then
    # Listing and testing read and check every record and encode nothing.
    local mode
    for mode in list test; do
      : >"$results/$mode"
      for round in $(seq 1 "$rounds"); do
        "$measure" "$results/$mode" "$tool" "$project" "--$mode" -q -j 1 >/dev/null
      done
      local mode_median mode_ratio mode_cpu
      mode_median=$(cut -d' ' -f1 "$results/$mode" | median)
      mode_ratio=$(awk -v m="$mode_median" -v t="$tool_median" 'BEGIN{printf "%.6f", m/t}')
      mode_cpu=$(awk '{printf "%.6f\n", $4+$5}' "$results/$mode" | median)
      printf -- '--%s -j 1: median %.3f s, %.3f of the extraction; CPU time %.3f s, %.3f of the extraction'"'"'s; peak %d KiB; %d faults\n' \
        "$mode" "$mode_median" "$mode_ratio" "$mode_cpu" \
        "$(awk -v m="$mode_cpu" -v t="$tool_cpu" 'BEGIN{printf "%.6f", m/t}')" "$(cut -d' ' -f2 "$results/$mode" | max)" \
        "$(cut -d' ' -f6 "$results/$mode" | median)"
      summary+=("$(verdict "--$mode time, $name" "$(awk -v r="$mode_ratio" 'BEGIN{print (r <= 0.30) ? 1 : 0}')" \
        "$(printf '%.3f of the extraction (<= 0.30)' "$mode_ratio")")")
    done
  fi
}

# Crafted 8.x projects and games: each must stay within 64 MiB in every mode,
# and each game end within 2 s.
bench_crafted() {
  local dir="$data/crafted" results="$out_root/crafted" out="$out_root/crafted-out"
  echo
  echo "==== crafted 8.x projects and games (limit 64 MiB; games 2 s)"
  rm -rf "$dir"
  "$crafted_generator" "$dir"
  mkdir -p "$results"
  local worst=0 slowest_game=0 project name args result rss status seconds
  for project in "$dir"/crafted-*.gmk "$dir"/crafted-game-*.exe; do
    name=$(basename "$project")
    local line="$name:"
    for args in "-j 1" "-j $cores" "--list -j 1" "--list -j $cores" "--test -j 1" "--test -j $cores"; do
      rm -rf "$out"
      result="$results/$name.$(tr -d ' -' <<<"$args")"
      : >"$result"
      # shellcheck disable=SC2086  # the options are words
      "$measure" "$result" "$tool" "$project" -d "$out" -q $args >/dev/null 2>&1 || true
      seconds=$(cut -d' ' -f1 "$result")
      rss=$(cut -d' ' -f2 "$result")
      status=$(cut -d' ' -f3 "$result")
      [ "$rss" -gt "$worst" ] && worst=$rss
      if [[ "$name" == crafted-game-* ]]; then
        slowest_game=$(awk -v a="$slowest_game" -v b="$seconds" 'BEGIN{print (b > a) ? b : a}')
      fi
      line+=$(printf ' [%s] %d KiB %.2f s exit %s;' "$args" "$rss" "$seconds" "$status")
    done
    echo "$line"
  done
  rm -rf "$out"
  summary+=("$(verdict "crafted 8.x projects and games, peak memory" "$([ "$worst" -le 65536 ] && echo 1 || echo 0)" \
    "$worst KiB (<= 65536 KiB)")")
  summary+=("$(verdict "crafted games, time" "$(awk -v s="$slowest_game" 'BEGIN{print (s < 2) ? 1 : 0}')" \
    "$(printf '%.2f s at most (< 2 s)' "$slowest_game")")")
}

# The 8.0 project and the same resources in a compiled game, each timed with
# the tool, at -j 1 and the default -j.
bench_game() {
  local project="$data/pixels800.gmk" game="$data/pixels800-game.exe" out="$out_root/out"
  local results="$out_root/game"
  mkdir -p "$results"
  echo
  echo "==== pixels800-game.exe: $(stat -c %s "$game") bytes, against pixels800.gmk ($(stat -c %s "$project") bytes)"
  rm -rf "$out_root/check-project" "$out_root/check-game"
  "$tool" "$project" -d "$out_root/check-project" -q -j 1
  "$tool" "$game" -d "$out_root/check-game" -q -j 1
  local file
  for file in "$out_root/check-project"/*; do
    if ! cmp -s "$file" "$out_root/check-game/$(basename "$file")"; then
      echo "the game gave another $(basename "$file") than the project" >&2
      exit 1
    fi
  done
  echo "every file of the project, byte for byte, from the game ($(find "$out_root/check-game" -type f | wc -l) files with the game's bar images)"
  rm -rf "$out_root/check-project" "$out_root/check-game"
  local jobs label round ratio rss worst=0
  for jobs in 1 "$cores"; do
    : >"$results/project$jobs"
    : >"$results/game$jobs"
    for round in $(seq 1 "$rounds"); do
      if [ $((round % 2)) = 1 ]; then
        rm -rf "$out"; sync; "$measure" "$results/project$jobs" "$tool" "$project" -d "$out" -q -j "$jobs"
        rm -rf "$out"; sync; "$measure" "$results/game$jobs" "$tool" "$game" -d "$out" -q -j "$jobs"
      else
        rm -rf "$out"; sync; "$measure" "$results/game$jobs" "$tool" "$game" -d "$out" -q -j "$jobs"
        rm -rf "$out"; sync; "$measure" "$results/project$jobs" "$tool" "$project" -d "$out" -q -j "$jobs"
      fi
      printf 'round %d, -j %d: project %.3f s, game %.3f s\n' "$round" "$jobs" \
        "$(tail -1 "$results/project$jobs" | cut -d' ' -f1)" "$(tail -1 "$results/game$jobs" | cut -d' ' -f1)"
      for program in project game; do
        if [ "$(tail -1 "$results/$program$jobs" | cut -d' ' -f3)" != 0 ]; then
          echo "a run failed" >&2
          exit 1
        fi
      done
    done
    ratio=$(elapsed_ratios "$results/game$jobs" "$results/project$jobs" | median)
    printf -- '-j %d: median project %.3f s, game %.3f s; median ratio %.3f\n' "$jobs" \
      "$(cut -d' ' -f1 "$results/project$jobs" | median)" "$(cut -d' ' -f1 "$results/game$jobs" | median)" "$ratio"
    label="-j $jobs"
    [ "$jobs" = 1 ] || label="-j $jobs (default)"
    summary+=("$(verdict "game time to the project's, $label" "$(awk -v r="$ratio" 'BEGIN{print (r <= 1.15) ? 1 : 0}')" \
      "$(printf '%.3f (<= 1.15)' "$ratio")")")
    rss=$(cut -d' ' -f2 "$results/game$jobs" | max)
    [ "$rss" -gt "$worst" ] && worst=$rss
  done
  rm -rf "$out"
  local size largest bound_kib
  size=$(stat -c %s "$game")
  largest=$(awk 'NR>1 && $3!=1 && $5>m {m=$5} END{print m+0}' "$project.blocks")
  bound_kib=$(awk -v s="$size" -v l="$largest" 'BEGIN{printf "%d", (s + 2*l + 32*1048576)/1024}')
  echo "peak memory of the game: $worst KiB; bound $bound_kib KiB (game $size + 2 x largest resource written $largest + 32 MiB)"
  summary+=("$(verdict "peak memory, pixels800-game.exe" "$([ "$worst" -le "$bound_kib" ] && echo 1 || echo 0)" \
    "$worst KiB (<= $bound_kib KiB)")")
}

if [ ${#only[@]} -gt 0 ]; then
  for name in "${only[@]}"; do
    case "$name" in
      crafted) bench_crafted ;;
      game) bench_game ;;
      *) bench_project "$name" ;;
    esac
  done
  echo
  echo "==== targets"
  for line in "${summary[@]}"; do echo "$line"; done
  grep -q '^FAIL' <<<"$(printf '%s\n' "${summary[@]}")" && exit 1
  exit 0
fi

bench_project large701.gmk
bench_project sprites600.gm6
bench_project pixels800.gmk
bench_game
bench_crafted

echo
echo "==== 7.0 decoding on one core (micro-benchmark, median of 5, CPU time)"
decode_bps=$("$micro" --benchmark_filter='^BM_DecodeFormat7/' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '$1 ~ /_median"?$/ {print $6}')
[ -n "$decode_bps" ] || { echo "the decoding benchmark gave no figure" >&2; exit 1; }
decode_gbs=$(awk -v b="$decode_bps" 'BEGIN{printf "%.2f", b/1e9}')
echo "decodeFormat7: $decode_gbs GB/s"
summary+=("$(verdict "7.0 decoding" "$(awk -v b="$decode_bps" 'BEGIN{print (b >= 1e9) ? 1 : 0}')" \
  "$decode_gbs GB/s (>= 1 GB/s)")")

echo
echo "==== targets"
for line in "${summary[@]}"; do echo "$line"; done
grep -q '^FAIL' <<<"$(printf '%s\n' "${summary[@]}")" && exit 1
exit 0
