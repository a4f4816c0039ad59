#!/usr/bin/env bash
# dist.sh [OUT_DIR] : the release tarball and its FreeBSD distinfo. The tarball is
# OUT_DIR/<name>-<version>.tar.gz (default OUT_DIR build-dist/), the committed tree of HEAD
# (git archive: nothing uncommitted, no build folders) under the folder <name>-<version>/, with
# the name and the version of the project in CMakeLists.txt. OUT_DIR/distinfo holds its SHA256
# and SIZE as the ports' `make makesum` writes them, the time being the commit's; copy it to the
# port's folder (packaging/freebsd/distinfo) when the tarball is the one released. The tarball's
# path is printed on standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-dist}
# project(orvex_companions VERSION 0.1.0 ...): the name with "-" for "_", as the packages have it.
project=$(sed -n 's/^project(\([a-z_]*\) VERSION \([0-9][0-9.]*\) .*/\1 \2/p' CMakeLists.txt)
[ -n "$project" ] || { echo "dist.sh: no project name and version in CMakeLists.txt" >&2; exit 1; }
name=$(echo "${project% *}" | tr _ -)
version=${project#* }
distfile=$name-$version.tar.gz
mkdir -p "$out"
git archive --format=tar.gz --prefix="$name-$version/" -o "$out/$distfile" HEAD
{
  echo "TIMESTAMP = $(git log -1 --format=%ct HEAD)"
  echo "SHA256 ($distfile) = $(sha256sum "$out/$distfile" | cut -d' ' -f1)"
  echo "SIZE ($distfile) = $(stat -c %s "$out/$distfile" 2>/dev/null || stat -f %z "$out/$distfile")"
} >"$out/distinfo"
echo "$(cd "$out" && pwd)/$distfile"
