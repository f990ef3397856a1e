# Entry points: run, test, bench, install, package, fuzz, format, format-check, check-layers.
BUILD   ?= build
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc)
FUZZ_SECONDS ?= 30
CMAKE_FLAGS ?=
# SANITIZE=1 builds with the address and undefined-behaviour sanitizers (in build-asan/).
SANITIZE ?=
ifeq ($(SANITIZE),1)
BUILD := build-asan
CMAKE_FLAGS += -DQUILLO_SANITIZE=ON
endif
# TESTS=unit runs the unit tests alone, built without the GUI layer (in $(BUILD)-unit/).
TESTS ?=
CTEST_FLAGS ?=
ifeq ($(TESTS),unit)
BUILD := $(BUILD)-unit
CMAKE_FLAGS += -DQUILLO_GUI=OFF
CTEST_FLAGS += -L unit
endif

.PHONY: all deps configure build run test check-layers format-check base-build bench install package fuzz fuzz-smoke format clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Opens Quillo in a demo profile of its own, with the simulated service on.
# Builds only the program, its tools, skins, help and sounds: no test or benchmark.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target quillo_run
	@scripts/run-demo $(BUILD)

# The include rule first (no build needed), then the link rule over the built objects.
check-layers:
	@scripts/check-layers --no-link
	@$(MAKE) --no-print-directory build
	@scripts/check-layers --build $(BUILD)

# Every tracked C++ file as clang-format 14 makes it (`make format` applies it).
format-check: deps
	@scripts/check-format

# The base layer, its unit tests and benchmarks built without Qt's GUI modules (-DQUILLO_GUI=OFF).
base-build: deps
	@scripts/check-base-build $(BUILD)-base

# In CI (CI set) or with SANITIZE_UNIT=1, the unit tests also run under the sanitizers.
SANITIZE_UNIT ?= $(if $(CI),1,)

test: format-check check-layers
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900 $(CTEST_FLAGS)
ifeq ($(TESTS),)
ifneq ($(SANITIZE),1)
	@scripts/check-base-build $(BUILD)-base
ifeq ($(SANITIZE_UNIT),1)
	@$(MAKE) --no-print-directory test SANITIZE=1 TESTS=unit SANITIZE_UNIT=
endif
endif
	@scripts/fuzz $(FUZZ_SECONDS) smoke
endif

bench: build
	@scripts/run-bench $(BUILD)

fuzz: deps
	@scripts/fuzz $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package (quillo_<version>_<arch>.deb in the build folder).
package: build
	cd $(BUILD) && cpack -G DEB

# Formats the sources in place with the project's .clang-format.
format:
	@scripts/check-format --fix

clean:
	rm -rf $(BUILD) $(BUILD)-base build-unit build-asan build-asan-unit build-fuzz
