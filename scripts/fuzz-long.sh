#!/usr/bin/env bash
# fuzz-long.sh [BUILD_DIR] [SECONDS] : runs every libFuzzer target of the build for SECONDS each
# (default 600), as many at once as there are cores (FUZZ_JOBS changes that). Each target starts
# from its seed corpus, which stays untouched: the inputs it grows go to
# BUILD_DIR/fuzz-long/<target>/corpus (kept, so that the next run goes on from there), its log and
# any finding to BUILD_DIR/fuzz-long/<target>/. Fails when any target found something.
#
# Then it prints a table: per target the inputs run, inputs a second, the slowest input and the
# result. The slowest input is measured afterwards, one input at a time, over the grown corpus,
# the seeds and every input that took a second or more while fuzzing (saved as slow-unit-*).
# A target below FUZZ_MIN_RATE inputs a second (default 1000) or with an input of
# FUZZ_MAX_MS milliseconds or more (default 1000) is marked "below goal".
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
seconds=${2:-600}
jobs=${FUZZ_JOBS:-$(nproc)}
min_rate=${FUZZ_MIN_RATE:-1000}
max_ms=${FUZZ_MAX_MS:-1000}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets=$(find "$build/fuzz" -type f -name '*_fuzzer' -perm -u+x 2>/dev/null | sort)
if [ -z "$targets" ]; then
  echo "fuzz-long: no fuzz targets in $build (build it with scripts/build.sh asan)" >&2
  exit 1
fi

seed_dirs() {
  local name=$1 d
  for d in fuzz/*/corpus/"$name" "$build"/fuzz/*/corpus/"$name"; do
    [ -d "$d" ] && echo "$d"
  done
  return 0
}

# The slowest single input of the target's corpora and slow units, as "milliseconds file".
slowest_input() {
  local bin=$1 work=$2 name
  name=$(basename "$bin")
  { find "$work/corpus" $(seed_dirs "$name") -type f; find "$work" -maxdepth 1 -name 'slow-unit-*'; } |
    { xargs -r -n 500 "$bin" -rss_limit_mb=2048 -timeout=10 2>&1 || true; } |
    sed -n 's/^Executed \(.*\) in \([0-9]*\) ms$/\2 \1/p' | sort -n | tail -n 1
}

run_one() {
  local bin=$1 name work
  name=$(basename "$bin")
  work="$build/fuzz-long/$name"
  mkdir -p "$work/corpus"
  rm -f "$work"/slow-unit-* "$work/result"
  local dirs=("$work/corpus")
  mapfile -t -O 1 dirs < <(seed_dirs "$name")
  local result=clean
  if "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -close_fd_mask=2 \
       -report_slow_units=1 -print_final_stats=1 -artifact_prefix="$work/" "${dirs[@]}" \
       >"$work/log" 2>&1; then
    echo "$name: no finding in ${seconds}s, $(find "$work/corpus" -type f | wc -l) grown inputs"
  else
    echo "$name: FOUND SOMETHING, see $work/log and the crash-* file beside it" >&2
    result=FOUND
    touch "$found"
  fi
  local inputs rate slowest ms
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -n 1)
  slowest=$(slowest_input "$bin" "$work")
  ms=${slowest%% *}
  if [ "$result" = clean ] &&
       { [ "${rate:-0}" -lt "$min_rate" ] || [ "${ms:-0}" -ge "$max_ms" ]; }; then
    result="below goal"
  fi
  printf "$row" "$name" "${inputs:--}" "${rate:--}" "${ms:--} ms" "$result" >"$work/result"
}

row='%-28s %11s %9s %14s  %s\n'
echo "fuzzing $(echo "$targets" | wc -l) targets for ${seconds}s each, $jobs at a time"
found=$(mktemp -u)
trap 'rm -f "$found"' EXIT
for bin in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$bin" &
done
wait

printf "$row" target inputs inputs/s "slowest input" result
for bin in $targets; do
  cat "$build/fuzz-long/$(basename "$bin")/result" 2>/dev/null ||
    printf "$row" "$(basename "$bin")" - - - "not run"
done
[ ! -e "$found" ]
