#!/usr/bin/env bash
# The whole test suite: installs what is missing, checks the formatting, builds the plain and the
# sanitizer trees, runs every test in both, then runs each fuzz target briefly from its corpus.
# The programs are built once more with clang and libc++ (FreeBSD's toolchain), not run.
# Every phase runs even when an earlier one failed; the last line sums them all as
# "N passed, M failed" (a CTest test, a fuzz target, the formatting check or a build counts one
# each), and the exit status is non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
if ! scripts/install-deps.sh; then
  echo "0 passed, 1 failed"
  exit 1
fi
jobs=$(nproc)
export ORVEX_WERROR=ON
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# count_step NAME COMMAND... : a step that counts as one check.
count_step() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "check: $name failed" >&2
    failed=$((failed + 1))
    return 1
  fi
}

# count_ctest DIR [CTEST_ARGS...] : runs a tree's tests and adds up CTest's own summary.
count_ctest() {
  ctest --test-dir "$1" --output-on-failure -j "$jobs" "${@:2}" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if ! [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    echo "check: ctest in $1 gave no summary (status $status)" >&2
    failed=$((failed + 1))
    return
  fi
  local bad=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    echo "check: ctest in $1 failed (status $status)" >&2
    failed=$((failed + 1))
  fi
}

count_step "format check" scripts/format-check.sh

if count_step "plain build" scripts/build.sh plain; then
  count_ctest build
fi
count_step "libc++ build" scripts/build.sh libcxx
# The colour search as processors other than x86-64 build it, with the tests of what runs it.
if count_step "portable build" scripts/build.sh portable; then
  count_ctest build-portable -L "converter|iconfrom|deskbake"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if count_step "sanitizer build" scripts/build.sh asan; then
  count_ctest build-asan
  scripts/fuzz-brief.sh build-asan "${FUZZ_SECONDS:-20}" 2>&1 | tee "$log"
  fuzz_status=${PIPESTATUS[0]}
  fuzz_summary=$(grep -E '^fuzz targets: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
  if [[ $fuzz_summary =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
    if [ "$fuzz_status" -ne 0 ] && [ "${BASH_REMATCH[2]}" -eq 0 ]; then
      echo "check: the fuzz runs failed (status $fuzz_status)" >&2
      failed=$((failed + 1))
    fi
  else
    echo "check: the fuzz runs gave no summary (status $fuzz_status)" >&2
    failed=$((failed + 1))
  fi
fi

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
