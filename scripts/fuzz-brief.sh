#!/usr/bin/env bash
# fuzz-brief.sh BUILD_DIR SECONDS : runs every libFuzzer target of the build for a short time,
# starting from its seed corpus (source and generated). Prints its progress (the target and the
# seconds left) while a target runs, shows the log of each target that fails, and ends with
# "fuzz targets: N passed, M failed"; the status is non-zero when one failed or none was found.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
seconds=${2:-20}
# How often the progress line comes, in seconds.
every=${FUZZ_PROGRESS_SECONDS:-5}
mapfile -t targets < <(find "$build/fuzz" -type f -name '*_fuzzer' -perm -u+x 2>/dev/null | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-brief: no fuzz targets in $build/fuzz" >&2
  echo "fuzz targets: 0 passed, 1 failed"
  exit 1
fi
passed=0
failed=0
number=0
for bin in "${targets[@]}"; do
  number=$((number + 1))
  name=$(basename "$bin")
  work=$(mktemp -d)
  dirs=("$work")
  for d in fuzz/*/corpus/"$name" "$build"/fuzz/*/corpus/"$name"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  echo "[$number/${#targets[@]}] fuzzing $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
    -close_fd_mask=2 -artifact_prefix="$work/" "${dirs[@]}" >"$work/log" 2>&1 &
  pid=$!
  start=$SECONDS
  next=$every
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    elapsed=$((SECONDS - start))
    if [ "$elapsed" -ge "$next" ] && kill -0 "$pid" 2>/dev/null; then
      left=$((seconds - elapsed))
      if [ "$left" -gt 0 ]; then
        echo "  $name: ${left}s left"
      else
        echo "  $name: finishing"
      fi
      next=$((next + every))
    fi
  done
  if wait "$pid"; then
    passed=$((passed + 1))
  else
    echo "fuzz target $name failed:" >&2
    tail -n 60 "$work/log" >&2
    failed=$((failed + 1))
  fi
  rm -rf "$work"
done
echo "fuzz targets: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
