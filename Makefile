# The README's commands: `make test` and `make demo`. Also test-sanitize, fuzz, bench.
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
WERROR ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKC_WERROR=$(WERROR)

.PHONY: all deps build test demo test-sanitize fuzz bench kestrine-accuracy clean

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

test: build
	cd build && ctest --output-on-failure -j $(JOBS)

demo: build
	@cmake --build build --target demo

test-sanitize: deps
	cmake -S . -B build-sanitize $(CMAKE_FLAGS) -DKC_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# Each libFuzzer target runs for FUZZ_SECONDS on its seed corpus (if any).
FUZZ_SECONDS ?= 30
fuzz: deps
	cmake -S . -B build-fuzz $(CMAKE_FLAGS) -DKC_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	tools/run-fuzzers build-fuzz/fuzz-bin $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DKC_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	tools/run-benchmarks build-bench/bench-bin

# The estimator's accuracy per configuration; CONFIGS: files of configuration
# bytes (default: the built-in and the recommended configuration).
kestrine-accuracy: deps
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DKC_BENCH=ON
	cmake --build build-bench -j $(JOBS) --target kestrine_accuracy_tool
	build-bench/bench-bin/kestrine_accuracy_tool $(CONFIGS)

clean:
	rm -rf build build-sanitize build-fuzz build-bench
