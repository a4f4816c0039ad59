#!/usr/bin/env bash
# package.sh [BUILD_DIR] : the Debian package. Configures BUILD_DIR (default build-package/) with
# the prefix /usr, a release build, no tests and the Debian documents (ORVEX_DEBIAN_DOCS), builds
# it, runs CPack, checks the package with lintian --pedantic (any tag that the package's
# lintian-overrides does not explain fails) and prints the path of the .deb on standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
# Debian's hardening flags (fortified functions, stack protector, read-only relocations bound
# at start), read when the tree is first configured.
if command -v dpkg-buildflags >/dev/null 2>&1; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
  export CXXFLAGS LDFLAGS
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DORVEX_BUILD_TESTS=OFF -DORVEX_BUILD_BENCH=OFF -DORVEX_FUZZ=OFF -DORVEX_SANITIZE=OFF \
  -DORVEX_DEBIAN_DOCS=ON -DCMAKE_STRIP="$PWD/packaging/debian/strip" \
  -DORVEX_WERROR="${ORVEX_WERROR:-OFF}" >/dev/null
cmake --build "$build" ${ORVEX_JOBS:+-j "$ORVEX_JOBS"} >&2
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >&2)
deb=$(ls "$(cd "$build" && pwd)"/*.deb)
if ! command -v lintian >/dev/null 2>&1; then
  echo "package.sh: lintian is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# Every tag down to the pedantic and the experimental ones fails the package, but those its
# overrides give the reason for (packaging/debian/lintian-overrides).
lintian --pedantic --display-experimental --fail-on error,warning,info,pedantic,experimental \
  "$deb" >&2
echo "$deb"
