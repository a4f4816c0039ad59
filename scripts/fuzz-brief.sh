#!/usr/bin/env bash
# fuzz-brief.sh BUILD_DIR SECONDS : runs every libFuzzer target of the build for a short time,
# starting from its seed corpus (source and generated), and fails on the first finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
seconds=${2:-20}
found=0
for bin in $(find "$build/fuzz" -type f -name '*_fuzzer' -perm -u+x 2>/dev/null | sort); do
  name=$(basename "$bin")
  work=$(mktemp -d)
  dirs=("$work")
  for d in fuzz/*/corpus/"$name" "$build"/fuzz/*/corpus/"$name"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  echo "fuzzing $name for ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
       -close_fd_mask=2 -artifact_prefix="$work/" "${dirs[@]}" >"$work/log" 2>&1; then
    echo "fuzz target $name failed:" >&2
    tail -n 60 "$work/log" >&2
    found=1
  fi
  rm -rf "$work"
done
exit $found
