#!/usr/bin/env bash
# demo_tmpdir_test.sh SOURCE_DIR BUILD_DIR : the demo scripts make their temporary files in
# $TMPDIR and leave none behind. A mktemp ahead in PATH records every template it is given, then
# hands over to the real one; a mktemp without a template uses $TMPDIR by itself.
set -euo pipefail
src=$1
build=$2
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
mkdir "$probe/bin" "$probe/tmp"
real=$(command -v mktemp)
cat >"$probe/bin/mktemp" <<SHIM
#!/bin/sh
for word in "\$@"; do
  case \$word in -*) ;; *) echo "\$word" >>"$probe/templates" ;; esac
done
exec "$real" "\$@"
SHIM
chmod +x "$probe/bin/mktemp"
for demo in demo.sh demo-applications.sh; do
  if ! env -u DISPLAY PATH="$probe/bin:$PATH" TMPDIR="$probe/tmp" "$src/scripts/$demo" "$build" \
       >"$probe/log" 2>&1; then
    cat "$probe/log"
    echo "demo_tmpdir_test: $demo failed" >&2
    exit 1
  fi
done
if [ ! -s "$probe/templates" ]; then
  echo "demo_tmpdir_test: the demos gave mktemp no template" >&2
  exit 1
fi
if grep -v "^$probe/tmp/" "$probe/templates"; then
  echo "demo_tmpdir_test: the templates above lie outside TMPDIR ($probe/tmp)" >&2
  exit 1
fi
if [ -n "$(ls -A "$probe/tmp")" ]; then
  ls -A "$probe/tmp"
  echo "demo_tmpdir_test: the demos left the files above in TMPDIR" >&2
  exit 1
fi
