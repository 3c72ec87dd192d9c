# Velmora: `make run` builds and starts the app, `make test` builds and runs every test, `make package` builds
# the release .deb (build/release/packages/).
# `make run VELMORA_CATALOG_PORT=18740` configures the build with that local catalog port and serves it there.
# `make fuzz` keeps what it learns in build/asan-ubsan/fuzz-corpus; tests/fuzz/seeds is only read.
PRESET ?= debug
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

PACKAGE_PRESET ?= release
CATALOG_ROOT := $(if $(VELMORA_CATALOG_PORT),-DVELMORA_CATALOG_ROOT=http://127.0.0.1:$(VELMORA_CATALOG_PORT)/)

.PHONY: deps configure build run test bench fuzz package clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) $(CATALOG_ROOT) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@bash scripts/run-app.sh $(BUILD_DIR)

test: build
	@ctest --preset $(PRESET)

bench: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@bash scripts/run-bench.sh build/release

fuzz: deps
	@cmake --preset asan-ubsan >/dev/null
	@cmake --build --preset asan-ubsan -j $(JOBS) --target fuzz_catalog_document
	@mkdir -p build/asan-ubsan/fuzz-corpus
	@build/asan-ubsan/bin/fuzz_catalog_document -max_total_time=60 build/asan-ubsan/fuzz-corpus tests/fuzz/seeds
	@cmake --build --preset asan-ubsan -j $(JOBS) --target fuzz_show_description
	@mkdir -p build/asan-ubsan/fuzz-corpus-show
	@build/asan-ubsan/bin/fuzz_show_description -max_total_time=60 build/asan-ubsan/fuzz-corpus-show tests/fuzz/seeds/fuzz_show_description

package: deps
	@cmake --preset $(PACKAGE_PRESET) >/dev/null
	@cmake --build --preset $(PACKAGE_PRESET) -j $(JOBS)
	@cd build/$(PACKAGE_PRESET) && cpack -G DEB -B packages
	@ls build/$(PACKAGE_PRESET)/packages/*.deb
	@cmake --build --preset asan-ubsan -j $(JOBS) --target fuzz_ambience
	@mkdir -p build/asan-ubsan/fuzz-corpus-ambience
	@build/asan-ubsan/bin/fuzz_ambience -max_total_time=60 build/asan-ubsan/fuzz-corpus-ambience tests/fuzz/seeds/fuzz_ambience

clean:
	@rm -rf build
