#!/usr/bin/env bash
# installed_examples.sh WORK GENERATOR CXX : the examples of the README's "On an installed
# system" block and of the installed manual pages, as written, on an installed tree: a second
# tree configured with the prefix WORK/prefix is built and installed, and its bin/ alone is put
# before the PATH. The desktop examples (the README's, wmhost(1)'s) run with a scratch HOME, a
# fixture of two applications (one with a PNG icon of its own, one without) as the only data
# folders, and a private Xvfb: each passes once wmhost, with runicons from the installed modules
# folder, has mapped an icon for both applications, and neither has said anything on standard
# error. The EXAMPLES of iconbake(1), icondump(1) and iconfrom(1) run in a folder holding the
# files they name, and must end with status 0 and say nothing on standard error.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
work=$1 generator=$2 cxx=$3
fail() {
  echo "installed examples: $*" >&2
  exit 1
}
. "$source/scripts/xvfb.sh"
example_pid=
cleanup() {
  [ -z "$example_pid" ] || kill -- "-$example_pid" 2>/dev/null || true
  xvfb_stop
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake -S "$source" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Debug -DORVEX_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configure failed"; }
cmake --build "$work/build" -j 4 >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; fail "build failed"; }
cmake --install "$work/build" >/dev/null || fail "install failed"

# Two applications: Viewer with a PNG icon of its own, Plain with none.
share=$work/share
mkdir -p "$share/applications" "$work/home"
pnmtopng "$source/data/icons/tool.ppm" >"$work/viewer.png"
printf '[Desktop Entry]\nType=Application\nName=Viewer\nExec=true\nIcon=%s\n' "$work/viewer.png" \
  >"$share/applications/viewer.desktop"
printf '[Desktop Entry]\nType=Application\nName=Plain\nExec=true\n' >"$share/applications/plain.desktop"

xvfb_start 1024x768x24 "$work/xvfb.err" || fail "Xvfb did not start"

# run_example NAME FILE : runs the example's lines until wmhost shows both icons, then ends it.
run_example() {
  local name=$1 file=$2 out=$work/$1.out err=$work/$1.err
  [ -s "$file" ] || fail "no example in $name"
  rm -rf "$work/home" && mkdir -p "$work/home"
  set -m
  (cd "$work/home" && exec env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$work/home" \
    DISPLAY="$XVFB_DISPLAY" XDG_DATA_DIRS="$share" XDG_DATA_HOME="$work/home/.local/share" \
    bash -eu "$file" >"$out" 2>"$err") &
  example_pid=$!
  set +m
  local tries=0
  until [ "$(grep -c '^mapped window=.* label="\(Viewer\|Plain\)"$' "$out" 2>/dev/null)" = 2 ]; do
    if ! kill -0 "$example_pid" 2>/dev/null || [ $((tries += 1)) -gt 300 ]; then
      cat "$file" "$out" "$err" >&2
      fail "$name: wmhost did not show both applications"
    fi
    sleep 0.1
  done
  grep -q "^module window=" "$out" || fail "$name: no module started"
  kill -- "-$example_pid" 2>/dev/null || true
  wait "$example_pid" 2>/dev/null || true
  example_pid=
  # deskbake tells what it did; wmhost and runicons say nothing.
  if grep -Eq '^(wmhost|runicons|.*/runicons): ' "$err"; then
    cat "$file" "$err" >&2
    fail "$name: wmhost or runicons complained"
  fi
  [ -s "$work/home/.orvex/icons/apps/viewer.info" ] || fail "$name: Viewer's icon was not baked"
}

# The README's block, as written.
sed -n '/^### On an installed system/,/^#/p' "$source/README.md" | sed -n '/^```sh$/,/^```$/p' |
  sed '1d;$d' >"$work/readme.sh"
run_example readme "$work/readme.sh"

# wmhost(1)'s example, from the installed page, with roff's escapes taken out.
gzip -dc "$prefix/share/man/man1/wmhost.1.gz" | sed -n '/^\.SH EXAMPLES/,/^\.SH/p' |
  sed -n '/^\.nf$/,/^\.fi$/p' | sed -e '1d;$d' -e 's/\\-/-/g' >"$work/wmhost.sh"
run_example wmhost.1 "$work/wmhost.sh"
xvfb_stop

# The files the pages' examples name, made with the installed programs where they are icons.
files=$work/files
mkdir -p "$files"
data=$source/data
for f in hammer.ppm normal.ppm picture.ppm; do cp "$data/icons/tool.ppm" "$files/$f"; done
pnminvert "$data/icons/tool.ppm" >"$files/selected.ppm"
for f in my.map mymap.ppm system.map; do cp "$data/system.map" "$files/$f"; done
for f in normal.png app.png; do pnmtopng "$data/icons/tool.ppm" >"$files/$f"; done
pnmtopng "$files/selected.ppm" >"$files/pressed.png"
pnmtojpeg "$data/icons/tool.ppm" >"$files/photo.jpg"
printf '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48"><circle cx="24" cy="24" r="20" fill="#ee4444"/></svg>\n' >"$files/app.svg"
"$prefix/bin/iconbake" -type drawer "$files/normal.ppm" >"$files/drawer.info"
"$prefix/bin/iconbake" -type tool "$files/normal.ppm" "$files/selected.ppm" >"$files/tool.info"

for page in iconbake icondump iconfrom; do
  gzip -dc "$prefix/share/man/man1/$page.1.gz" | sed -n '/^\.SH EXAMPLES$/,/^\.SH [^E]/p' |
    sed -n '/^\.nf$/,/^\.fi$/p' | sed -e '/^\.nf$/d' -e '/^\.fi$/d' -e 's/\\-/-/g' \
    >"$work/$page.sh"
  [ -s "$work/$page.sh" ] || fail "no example in $page(1)"
  rm -rf "$work/run" && cp -r "$files" "$work/run"
  if ! (cd "$work/run" && env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$work/home" \
    bash -euo pipefail "$work/$page.sh" >"$work/$page.out" 2>"$work/$page.err") ||
    [ -s "$work/$page.err" ]; then
    cat "$work/$page.sh" "$work/$page.err" >&2
    fail "the example of $page(1) failed"
  fi
done
rm -rf "$work"
