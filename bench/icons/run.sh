#!/usr/bin/env bash
# run.sh BUILD_DIR : icon load times (Google Benchmark), then the heap used by one load.
set -euo pipefail
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
TMPDIR="$dir" "$build/bench/icons/icon_load_bench" --benchmark_min_time=0.5
echo
echo "heap of one load (the 2000x2000x8 goal: peak within 1.2 x 4,000,000 bytes of plane data)"
"$build/bench/icons/icon_load_memory" "$dir"
echo
echo "whole process, planar 2000x2000x8 load:"
/usr/bin/time -f "  maximum resident set %M KiB, %e s" "$build/bench/icons/icon_load_memory" "$dir" >/dev/null
