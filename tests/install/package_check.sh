#!/usr/bin/env bash
# package_check.sh WORK ICONBAKE PICTURE MAP VERSION
# Builds the Debian package as `make package` does (a tree of its own with the prefix /usr; the
# build fails on any error lintian reports) and checks it: exactly the files of
# installed_files.txt under /usr (the {debian} lines too), stripped programs, compressed manual
# pages, the version with its Debian revision and the changelog's, the maintainer, a description
# naming every installed program, the libx11 and GdkPixbuf dependencies, librsvg's SVG loader
# recommended, the licence in the copyright file. The same tree installed into a DESTDIR puts the
# same files there. Run as root with CI=true, it also installs the package into the machine, runs
# /usr/bin/iconbake without -map and removes the package again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
work=$1 version=$5
iconbake=$(realpath "$2") picture=$(realpath "$3") map=$(realpath "$4")
fail() {
  echo "package check: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
deb=$(ORVEX_JOBS=${ORVEX_JOBS:-4} "$source/scripts/package.sh" "$work/tree" 2>"$work/build.log") ||
  { cat "$work/build.log" >&2; fail "building the package failed"; }
[ -f "$deb" ] || fail "no package: $deb"

# The expected files under the prefix /usr, sorted.
grep -v '^#' "$here/installed_files.txt" |
  sed -e 's|^{debian}||' -e 's|{prefix}|/usr|' -e 's|{library}|/usr/lib/X11/orvex/|' |
  sort >"$work/expected"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort >"$work/contents"
diff -u "$work/expected" "$work/contents" >&2 || fail "the package's files differ from installed_files.txt"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orvex-companions ] || fail "package name: $(field Package)"
debian_version=$(field Version)
[[ $debian_version =~ ^$version-[0-9]+$ ]] ||
  fail "version $debian_version, not the project's $version with a Debian revision"
[ "$(field Maintainer)" = "orvex companions <maintainers@orvex-companions.invalid>" ] ||
  fail "maintainer: $(field Maintainer)"
field Depends | grep -Eq '(^|, )libx11-6( |,|$)' || fail "no libx11-6 dependency: $(field Depends)"
field Depends | grep -q 'libc6' || fail "no libc6 dependency: $(field Depends)"
field Depends | grep -Eq '(^|, )libgdk-pixbuf-2.0-0( |,|$)' ||
  fail "no dependency on GdkPixbuf and its picture loaders: $(field Depends)"
field Recommends | grep -Eq '(^|, )librsvg2-common( |,|$)' ||
  fail "the SVG loader librsvg2-common is not recommended: $(field Recommends)"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "description too short: $description"
for program in $(grep -E '/bin/|/modules/' "$work/expected"); do
  name=${program##*/}
  grep -qw -- "$name" <<<"$description" || fail "the description does not name $name"
done
dpkg-deb -I "$deb" >/dev/null || fail "dpkg-deb -I cannot read the package"

dpkg-deb -x "$deb" "$work/root"
while read -r f; do
  case "$f" in
    */man/man1/*)
      gzip -t "$work/root$f" || fail "$f is not compressed"
      ;;
    /usr/bin/* | */modules/*)
      readelf -h "$work/root$f" >/dev/null 2>&1 || fail "$f is not a program"
      if readelf -S --wide "$work/root$f" | grep -Eq '\.(symtab|debug_info)'; then
        fail "$f is not stripped"
      fi
      ;;
  esac
done <"$work/contents"

doc=$work/root/usr/share/doc/orvex-companions
gzip -t "$doc/changelog.Debian.gz" || fail "changelog.Debian.gz is not compressed"
changelog_version=$(zcat "$doc/changelog.Debian.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$debian_version" ] ||
  fail "the changelog's version $changelog_version is not the package's $debian_version"
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file names no Expat (MIT) licence"
diff -u <(sed -n '/^Permission/,$p' "$source/LICENSE") \
  <(sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 | sed -e 's/^ //' -e 's/^\.$//') >&2 ||
  fail "the copyright file's licence text is not LICENSE's"

# The same /usr tree installed into a DESTDIR.
DESTDIR="$work/stage" cmake --install "$work/tree" >/dev/null
(cd "$work/stage" && find . -type f | sed 's|^\./|/|' | sort) >"$work/staged"
diff -u "$work/expected" "$work/staged" >&2 || fail "the DESTDIR install differs from installed_files.txt"
[ -f "$work/stage/usr/lib/X11/orvex/system.map" ] || fail "no usr/lib/X11/orvex/system.map in DESTDIR"

if [ "$(id -u)" -eq 0 ] && [ "${CI:-}" = true ]; then
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -r orvex-companions >/dev/null 2>&1 || true' EXIT
  mkdir -p "$work/elsewhere"
  (cd "$work/elsewhere" && /usr/bin/iconbake <"$picture" >"$work/installed.info") ||
    fail "the installed /usr/bin/iconbake without -map failed"
  "$iconbake" -map "$map" <"$picture" >"$work/reference.info"
  cmp "$work/installed.info" "$work/reference.info" || fail "the installed iconbake used another map"
  dpkg -r orvex-companions >/dev/null
  trap - EXIT
  [ ! -e /usr/bin/iconbake ] || fail "/usr/bin/iconbake is still there after dpkg -r"
  [ ! -e /usr/lib/X11/orvex/system.map ] || fail "system.map is still there after dpkg -r"
  [ ! -e /usr/share/doc/orvex-companions/copyright ] || fail "the copyright file is still there after dpkg -r"
  echo "installed with dpkg -i, ran /usr/bin/iconbake, removed with dpkg -r"
else
  echo "not installed into this machine (that needs root and CI=true)"
fi
rm -rf "$work"
