# Thin wrapper over the scripts in scripts/ (CMake does the building).
.PHONY: demo check build bench package install-deps clean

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

package:
	scripts/install-deps.sh
	scripts/package.sh build-package

install-deps:
	scripts/install-deps.sh

clean:
	rm -rf build build-asan build-package
