#!/usr/bin/env bash
# dist_check.sh WORK VERSION : `make dist` (scripts/dist.sh) makes the tarball of HEAD as the
# port fetches it: orvex-companions-VERSION.tar.gz holding exactly the files of HEAD under
# orvex-companions-VERSION/, and a distinfo whose SHA256 and SIZE are the tarball's. Skipped
# (status 77) outside a git checkout, as in a tree unpacked from the tarball itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
work=$1 version=$2
fail() {
  echo "dist check: $*" >&2
  exit 1
}
git -C "$source" rev-parse --verify -q HEAD >/dev/null || { echo "not a git checkout"; exit 77; }
rm -rf "$work"
tarball=$("$source/scripts/dist.sh" "$work")
name=orvex-companions-$version
[ "$tarball" = "$work/$name.tar.gz" ] || fail "the tarball is $tarball, not $work/$name.tar.gz"
tar -tzf "$tarball" | grep -v '/$' | sort >"$work/listed"
git -C "$source" ls-tree -r --name-only HEAD | sed "s|^|$name/|" | sort >"$work/expected"
diff -u "$work/expected" "$work/listed" >&2 || fail "the tarball does not hold exactly HEAD's files"
sha=$(sha256sum "$tarball" | cut -d' ' -f1)
size=$(stat -c %s "$tarball")
grep -qx "SHA256 ($name.tar.gz) = $sha" "$work/distinfo" || fail "distinfo's SHA256 is not the tarball's"
grep -qx "SIZE ($name.tar.gz) = $size" "$work/distinfo" || fail "distinfo's SIZE is not the tarball's"
grep -qx "TIMESTAMP = $(git -C "$source" log -1 --format=%ct HEAD)" "$work/distinfo" ||
  fail "distinfo's TIMESTAMP is not the commit's"
# The same commit gives the same tarball, byte for byte.
"$source/scripts/dist.sh" "$work/again" >/dev/null
cmp -s "$tarball" "$work/again/$name.tar.gz" || fail "a second tarball of HEAD differs"
rm -rf "$work"
