#!/usr/bin/env bash
# package.sh [BUILD_DIR] : the Debian package. Configures BUILD_DIR (default build-package/) with
# the prefix /usr, a release build and no tests, builds it, runs CPack and prints the path of the
# .deb on standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DORVEX_BUILD_TESTS=OFF -DORVEX_BUILD_BENCH=OFF -DORVEX_FUZZ=OFF -DORVEX_SANITIZE=OFF \
  -DORVEX_WERROR="${ORVEX_WERROR:-OFF}" >/dev/null
cmake --build "$build" ${ORVEX_JOBS:+-j "$ORVEX_JOBS"} >&2
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$(cd "$build" && pwd)"/*.deb
