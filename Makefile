# Convenience wrapper around CMake. Every target installs missing Debian
# packages first, so a fresh Debian 12 machine needs nothing else.
#
# The programs' targets (build, run, selftest, snapshot) install only what
# building and running need and build only quelvo and quelvo-analyze; test
# and bench add the test and benchmark packages and targets. Both kinds share
# one build directory, in either order: each configures it for itself.
# deb builds the Debian package build/quelvo_<version>_<arch>.deb from the
# programs' build. format rewrites the C++ files in the repository's style
# (.clang-format); the test style.Format fails on a file that differs.
BUILD ?= build
JOBS  ?= 2
PROGRAMS = quelvo quelvo-analyze
# What the benchmark scripts run besides the programs.
BENCHMARKS = quelvo_bench quelvo_synth_raw quelvo_key_eval
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run selftest snapshot deb \
        deps-test configure-test build-test test bench format clean

all: build

deps:
	@./scripts/install-deps.sh run

configure: deps
	@$(CONFIGURE) -DQUELVO_BUILD_TESTS=OFF -DQUELVO_BUILD_BENCH=OFF >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS) --target $(PROGRAMS)

run: build
	@./$(BUILD)/cli/quelvo

selftest: build
	@./$(BUILD)/cli/quelvo --selftest

snapshot: build
	@./$(BUILD)/cli/quelvo --snapshot docs

deb: configure
	@cmake --build $(BUILD) -j$(JOBS) --target $(PROGRAMS) quelvo_packaging
	@cmake --build $(BUILD) --target package

deps-test:
	@./scripts/install-deps.sh test

configure-test: deps-test
	@$(CONFIGURE) -DQUELVO_BUILD_TESTS=ON -DQUELVO_BUILD_BENCH=ON >/dev/null

build-test: configure-test
	@cmake --build $(BUILD) -j$(JOBS)

test: build-test
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

format: deps-test
	@./scripts/format.sh

bench: configure-test
	@cmake --build $(BUILD) -j$(JOBS) --target $(PROGRAMS) $(BENCHMARKS)
	@./$(BUILD)/bench/quelvo_bench

clean:
	rm -rf $(BUILD)
