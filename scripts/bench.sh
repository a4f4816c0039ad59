#!/usr/bin/env bash
# Runs every area's benchmark script (bench/<area>/run.sh) against the plain build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
for script in bench/*/run.sh; do
  [ -x "$script" ] || continue
  echo "== $script"
  "$script" build || status=1
done
exit $status
