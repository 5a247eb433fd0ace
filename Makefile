# The README's commands: `make test` and `make demo`. Also test-sanitize, test-tsan,
# fuzz, bench, soak, and the ARM build: build-armhf, test-armhf.
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
WERROR ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKC_WERROR=$(WERROR)

.PHONY: all deps build test demo test-sanitize test-tsan soak fuzz bench kestrine-accuracy detect-eval models model-report \
        clean deps-armhf sysroot-armhf build-armhf test-armhf clean-armhf-sysroot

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

# ThreadSanitizer: every C++ test and the JVM tests whose native calls run on
# more than one thread, with the JNI libraries built with the sanitizer.
test-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_FLAGS) -DKC_TSAN=ON
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS)

# Long runs through the JNI libraries from Java (about an hour of signal each,
# fed as fast as it runs; never in CI): memory and time per chunk, failing on
# growth after warm-up. SOAK_RUNS picks runs (decoder estimator homework
# cards), SOAK_FRACTION=0.05 a shortened look.
soak: build
	SOAK_RUNS="$(SOAK_RUNS)" SOAK_FRACTION="$(SOAK_FRACTION)" cmake --build build --target soak

# Each libFuzzer target runs for FUZZ_SECONDS on its seed corpus (if any).
# The fuzz build compiles nanopb and protobuf-lite from Debian's sources, so
# their parsers are instrumented too.
FUZZ_SECONDS ?= 30
fuzz: deps
	tools/fetch-debian-sources build-fuzz/debian-sources libnanopb-dev libprotobuf-lite32
	cmake -S . -B build-fuzz $(CMAKE_FLAGS) -DKC_FUZZ=ON \
	  -DKC_FUZZ_DEBIAN_SOURCES=$(abspath build-fuzz/debian-sources) \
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

# Both card detectors on rendered camera frames (make detect-eval): per
# condition, frame size and detector, the share of card frames found within
# 8 pixels per corner, findings on card-free frames and time per frame. The
# frames (DETECT_EVAL_FRAMES per condition and size, DETECT_EVAL_JOBS at a
# time) are rendered once into build-bench/detect-eval-frames-N; they need the
# rendering packages (tools/install-deps models). Never in CI.
DETECT_EVAL_FRAMES ?= 12
DETECT_EVAL_JOBS ?= 4
DETECT_EVAL_DIR = build-bench/detect-eval-frames-$(DETECT_EVAL_FRAMES)
DETECT_EVAL_RENDERER = $(addprefix cardlens/models/training/,detection_frames.py card_frames.py \
  field_renderer.py card_layouts.py)

$(DETECT_EVAL_DIR)/frames.txt: $(DETECT_EVAL_RENDERER)
	@tools/install-deps models
	rm -rf $(DETECT_EVAL_DIR)
	OMP_NUM_THREADS=1 $(MODEL_PYTHON) cardlens/models/training/detection_frames.py \
	  --out $(DETECT_EVAL_DIR) --frames $(DETECT_EVAL_FRAMES) --jobs $(DETECT_EVAL_JOBS)

detect-eval: deps
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DKC_BENCH=ON
	cmake --build build-bench -j $(JOBS) --target cardlens_detect_eval
	$(MAKE) $(DETECT_EVAL_DIR)/frames.txt
	build-bench/bench-bin/cardlens_detect_eval $(DETECT_EVAL_DIR)

# The 32-bit ARMv7 build: cross-compiled against a Debian armhf sysroot, every
# C++ and JVM test run under qemu-arm. The sysroot and its downloaded packages
# stay in build-armhf-sysroot across `make clean` (clean-armhf-sysroot drops them).
ARMHF_SYSROOT_DIR ?= build-armhf-sysroot
ARMHF_CMAKE_FLAGS = $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=tools/cmake/armhf-toolchain.cmake \
  -DKC_ARMHF_SYSROOT=$(abspath $(ARMHF_SYSROOT_DIR))/root

deps-armhf:
	@tools/install-deps armhf

sysroot-armhf: deps-armhf
	tools/make-armhf-sysroot $(ARMHF_SYSROOT_DIR)

build-armhf: sysroot-armhf
	cmake -S . -B build-armhf $(ARMHF_CMAKE_FLAGS)
	cmake --build build-armhf -j $(JOBS)

test-armhf: build-armhf
	cd build-armhf && ctest --output-on-failure -j $(JOBS)

# The trained models: `make models` retrains all three from scratch (an hour;
# never in CI) and rewrites the committed model files, test fields and road
# frame; `make model-report` writes cardlens/models/REPORT.md from held-out
# samples. Both need the rendering packages (tools/install-deps models).
MODEL_PYTHON = /usr/bin/python3
MODEL_SEED ?= 13
models: build
	@tools/install-deps models
	OMP_NUM_THREADS=4 $(MODEL_PYTHON) cardlens/models/training/make_models.py --build build --seed $(MODEL_SEED)
	cmake --build build -j $(JOBS)

model-report: build
	@tools/install-deps models
	OMP_NUM_THREADS=4 $(MODEL_PYTHON) cardlens/models/training/model_report.py --build build \
	  --date-bundle java/resources/com/trelka/velmora/pvx/ocr/credit/expdate_model.bundle \
	  --name-bundle java/resources/com/trelka/velmora/pvx/ocr/credit/chname_model.bundle \
	  --out cardlens/models/REPORT.md

clean:
	rm -rf build build-sanitize build-tsan build-fuzz build-bench build-armhf

clean-armhf-sysroot:
	rm -rf $(ARMHF_SYSROOT_DIR)
