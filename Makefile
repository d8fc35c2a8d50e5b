# Convenience wrapper around CMake. Every target installs missing Debian
# packages first, so a fresh Debian 12 machine needs nothing else.
BUILD ?= build
JOBS  ?= 2

.PHONY: all deps configure build run test bench selftest snapshot clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@./$(BUILD)/cli/quelvo

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench: build
	@./$(BUILD)/bench/quelvo_bench

selftest: build
	@./$(BUILD)/cli/quelvo --selftest

snapshot: build
	@./$(BUILD)/cli/quelvo --snapshot docs

clean:
	rm -rf $(BUILD)
