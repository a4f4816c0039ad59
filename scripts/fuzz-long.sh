#!/usr/bin/env bash
# fuzz-long.sh [BUILD_DIR] [SECONDS] : runs every libFuzzer target of the build for SECONDS each
# (default 600), as many at once as there are cores (FUZZ_JOBS changes that). Each target starts
# from its seed corpus, which stays untouched: the inputs it grows go to
# BUILD_DIR/fuzz-long/<target>/corpus (kept, so that the next run goes on from there), its log and
# any finding to BUILD_DIR/fuzz-long/<target>/. Fails when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
seconds=${2:-600}
jobs=${FUZZ_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets=$(find "$build/fuzz" -type f -name '*_fuzzer' -perm -u+x 2>/dev/null | sort)
if [ -z "$targets" ]; then
  echo "fuzz-long: no fuzz targets in $build (build it with scripts/build.sh asan)" >&2
  exit 1
fi

run_one() {
  local bin=$1 name work
  name=$(basename "$bin")
  work="$build/fuzz-long/$name"
  mkdir -p "$work/corpus"
  local dirs=("$work/corpus")
  for d in fuzz/*/corpus/"$name" "$build"/fuzz/*/corpus/"$name"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  if "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -close_fd_mask=2 \
       -artifact_prefix="$work/" "${dirs[@]}" >"$work/log" 2>&1; then
    echo "$name: no finding in ${seconds}s, $(find "$work/corpus" -type f | wc -l) grown inputs"
  else
    echo "$name: FOUND SOMETHING, see $work/log and the crash-* file beside it" >&2
    touch "$found"
  fi
}

echo "fuzzing $(echo "$targets" | wc -l) targets for ${seconds}s each, $jobs at a time"
found=$(mktemp -u)
trap 'rm -f "$found"' EXIT
for bin in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$bin" &
done
wait
[ ! -e "$found" ]
