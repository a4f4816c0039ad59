#!/usr/bin/env bash
# readme_example.sh BUILD_DIR WORK : runs the README's usage example as written, in a scratch
# folder that holds the build as build/ and the bundled data as data/, with a scratch HOME.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work/home"
ln -s "$build" "$work/build"
ln -s "$source/data" "$work/data"
# The first sh block of the section "Using the programs".
sed -n '/^## Using the programs/,/^## /p' "$source/README.md" | sed -n '/^```sh$/,/^```$/p' |
  sed '1d;$d' >"$work/example.sh"
[ -s "$work/example.sh" ] || { echo "no example in the README" >&2; exit 1; }
(cd "$work" && HOME="$work/home" bash -euo pipefail example.sh >"$work/out" 2>"$work/err") || {
  echo "the README's example failed:" >&2
  cat "$work/example.sh" "$work/err" >&2
  exit 1
}
rm -rf "$work"
