# Thin wrapper: scripts/setup.sh installs what is missing, configures and builds.
.PHONY: run test build package clean test-asan fuzz

build:
	@bash scripts/setup.sh build

run:
	@bash scripts/setup.sh run

test:
	@bash scripts/setup.sh test

# build/zekta-docs_<version>_amd64.deb
package:
	@bash scripts/setup.sh package

# Not part of `make test`: the suite under the sanitizers, and the fuzz targets for a minute each.
test-asan:
	@bash scripts/setup.sh test-asan

fuzz:
	@bash scripts/setup.sh fuzz

clean:
	rm -rf build build-asan build-fuzz
