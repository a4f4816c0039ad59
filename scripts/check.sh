#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the plain and the sanitizer trees, runs
# every test in both, then runs each fuzz target briefly from its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export ORVEX_WERROR=ON

scripts/format-check.sh

scripts/build.sh plain
ctest --test-dir build --output-on-failure -j "$jobs"

scripts/build.sh asan
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-asan --output-on-failure -j "$jobs"

scripts/fuzz-brief.sh build-asan "${FUZZ_SECONDS:-20}"
