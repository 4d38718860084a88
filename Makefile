# Thin wrapper: scripts/setup.sh installs what is missing, configures and builds.
.PHONY: run test build clean

build:
	@bash scripts/setup.sh build

run:
	@bash scripts/setup.sh run

test:
	@bash scripts/setup.sh test

clean:
	rm -rf build
