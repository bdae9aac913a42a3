# Each entry point runs scripts/setup first, so one command works on a fresh machine.
JOBS  ?= $(shell nproc)
BUILD ?= build/default
CMAKE_FLAGS ?=
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_DIR ?= $(CURDIR)/.ccache

.PHONY: setup build run test test-unit test-ui test-e2e bench asan fuzz clean

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@start=$$(date +%s); cmake --build $(BUILD) -j $(JOBS); \
	  echo "[build] $(BUILD) took $$(( $$(date +%s) - start )) s"

run: build
	@bash scripts/run $(BUILD)

test: build
	@$(MAKE) --no-print-directory test-unit test-ui test-e2e

test-unit:
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-ui:
	@if [ -f app/ui/package.json ]; then cd app/ui && npx vitest run; fi

test-e2e:
	@if [ -f tests/e2e/package.json ]; then cd tests/e2e && MORVANTEL_BUILD=$(CURDIR)/$(BUILD) node --test --test-concurrency=1 ; fi

bench: setup
	@$(MAKE) --no-print-directory build BUILD=build/bench CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Release -DMORVANTEL_BENCH=ON"
	@bash scripts/bench build/bench

asan: setup
	@$(MAKE) --no-print-directory build BUILD=build/asan CMAKE_FLAGS="-DMORVANTEL_SANITIZE=ON -DMORVANTEL_UI=OFF"
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/asan --output-on-failure -j $(JOBS)

FUZZ_SECONDS ?= 30
fuzz: setup
	@cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DMORVANTEL_FUZZ=ON -DMORVANTEL_UI=OFF >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@bash scripts/fuzz build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
