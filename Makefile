# Velmora: `make run` builds and starts the app, `make test` builds and runs every test, `make package` builds
# the release .deb (build/release/packages/).
# `make run VELMORA_CATALOG_PORT=18740` configures the build with that local catalog port and serves it there.
# `make fuzz` runs each fuzz target for FUZZ_SECONDS and keeps what it learns in build/asan-ubsan/fuzz-corpus/<name>;
# tests/fuzz/seeds is only read.
PRESET ?= debug
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

PACKAGE_PRESET ?= release
CATALOG_ROOT := $(if $(VELMORA_CATALOG_PORT),-DVELMORA_CATALOG_ROOT=http://127.0.0.1:$(VELMORA_CATALOG_PORT)/)

.PHONY: deps configure build run test format bench fuzz check-sanitizers package clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) $(CATALOG_ROOT) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@bash scripts/run-app.sh $(BUILD_DIR)

test: build
	@bash scripts/run-tests.sh $(PRESET)

# Every C++ file in the tree's own style (.clang-format); `make test` fails on a file that differs.
format: deps
	@bash scripts/check-format.sh . --fix

bench: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@bash scripts/run-bench.sh build/release

# One line per fuzz target: fuzz_<name> is built from tests/CMakeLists.txt and starts from tests/fuzz/seeds/<name>/.
FUZZ_TARGETS := catalog_document
FUZZ_TARGETS += defaults_file
FUZZ_TARGETS += studio_records
FUZZ_TARGETS += effect_readers
FUZZ_TARGETS += url_command
FUZZ_TARGETS += names
FUZZ_TARGETS += update_feed
FUZZ_TARGETS += tar_archive
FUZZ_TARGETS += single_instance_frame
FUZZ_TARGETS += show_description
FUZZ_TARGETS += ambience
FUZZ_SECONDS ?= 60
FUZZ_DIR := build/asan-ubsan

fuzz: deps
	@cmake --preset asan-ubsan >/dev/null
	@cmake --build --preset asan-ubsan -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@for t in $(FUZZ_TARGETS); do \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  mkdir -p $(FUZZ_DIR)/fuzz-corpus/$$t $(FUZZ_DIR)/fuzz-findings/$$t; \
	  $(FUZZ_DIR)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/fuzz-findings/$$t/ \
	    $(FUZZ_DIR)/fuzz-corpus/$$t tests/fuzz/seeds/$$t || exit 1; \
	done

# The whole suite and a scripted session of the real app under AddressSanitizer and UBSan (see README).
check-sanitizers: deps
	@JOBS=$(JOBS) bash scripts/check-sanitizers.sh

package: deps
	@cmake --preset $(PACKAGE_PRESET) >/dev/null
	@cmake --build --preset $(PACKAGE_PRESET) -j $(JOBS)
	@cd build/$(PACKAGE_PRESET) && cpack -G DEB -B packages
	@ls build/$(PACKAGE_PRESET)/packages/*.deb

clean:
	@rm -rf build
