# Velmora: `make run` builds and starts the app, `make test` builds and runs every test.
# `make fuzz` keeps what it learns in build/asan-ubsan/fuzz-corpus; tests/fuzz/seeds is only read.
PRESET ?= debug
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench fuzz clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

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
	@cmake --build --preset asan-ubsan -j $(JOBS) --target fuzz_ambience
	@mkdir -p build/asan-ubsan/fuzz-corpus-ambience
	@build/asan-ubsan/bin/fuzz_ambience -max_total_time=60 build/asan-ubsan/fuzz-corpus-ambience tests/fuzz/seeds/fuzz_ambience

clean:
	@rm -rf build
