# Thin wrapper over the scripts in scripts/ (CMake does the building).
.PHONY: demo check build bench fuzz-long package dist install-deps clean

demo:
	scripts/install-deps.sh
	scripts/build.sh demo
	scripts/demo.sh

check:
	scripts/check.sh

build:
	scripts/build.sh plain

bench:
	scripts/install-deps.sh
	scripts/build.sh plain
	scripts/bench.sh

# Every fuzz target for FUZZ_SECONDS (default 600) each, in parallel on the cores.
fuzz-long:
	scripts/install-deps.sh
	scripts/build.sh asan
	scripts/fuzz-long.sh build-asan $${FUZZ_SECONDS:-600}

package:
	scripts/install-deps.sh
	scripts/package.sh build-package

# The release tarball of HEAD and its FreeBSD distinfo, in build-dist/.
dist:
	scripts/dist.sh build-dist

install-deps:
	scripts/install-deps.sh

clean:
	rm -rf build build-asan build-libcxx build-portable build-package build-dist
