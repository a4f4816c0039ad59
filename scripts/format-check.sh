#!/usr/bin/env bash
# format-check.sh : fails when a tracked C++ file differs from what .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
cf=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$cf" ]; then
  echo "format-check: clang-format-14 is not installed" >&2
  exit 1
fi
git ls-files -z '*.cpp' '*.h' '*.inc' | xargs -0 "$cf" --dry-run -Werror
# A merge that left its conflict marks behind must not pass either.
if git grep -n -I -E '^(<<<<<<< |>>>>>>> )' -- . ':!*.md'; then
  echo "format-check: conflict marks in the files above" >&2
  exit 1
fi
