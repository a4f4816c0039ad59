#!/usr/bin/env bash
# run.sh BUILD_DIR : start-up time and X round trips of runicons for 10 and 100 icons.
set -euo pipefail
build=${1:-build}
exec "$build/bench/launcher/runicons_bench"
