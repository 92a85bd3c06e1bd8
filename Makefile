# Zarnic top-level driver. The real build is CMake + Ninja; this file sets up
# the machine, configures the build folders and names the user-facing targets.

BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_FW ?= build-firmware
BUILD_BENCH ?= build-bench
BUILD_STRESS ?= build-stress
BUILD_RELEASE ?= build-release
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup run check check-asan check-stress firmware bench clean help

all: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

help:
	@echo "make            set up the machine and build the programs and tests"
	@echo "make run        build and boot the simulated board"
	@echo "make check      build and run every test (ends with 'N passed, M failed')"
	@echo "make check-asan the same tests in an AddressSanitizer + UBSan build"
	@echo "make check-stress the golden tests with a collection at every allocation and with"
	@echo "                each allocation failing in turn; damaged .zyc files in a release build"
	@echo "make firmware   cross-compile the portable core for the Cortex-M4F and print its size"
	@echo "make bench      build a profile-guided zarnic and run the benchmark suite against python3"
	@echo "make clean      remove the build folders"

setup:
	@sh tools/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

$(BUILD_ASAN)/build.ninja:
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARNIC_SANITIZE=ON $(CMAKE_FLAGS)

$(BUILD_FW)/build.ninja:
	cmake -S . -B $(BUILD_FW) -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/arm-none-eabi.cmake -DZARNIC_FIRMWARE=ON \
	    -DZARNIC_CROSS=$(abspath $(BUILD))/zarnic-cross

run: all
	@$(BUILD)/zarnic

check: all firmware
	@python3 tests/run.py --build $(BUILD)

check-asan: setup $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	@python3 tests/run.py --build $(BUILD_ASAN) --asan

# The stress runs (tests/stress/stress.py): a build that collects at every allocation, the
# allocation-failure walk (in the assertion build and in the collector stress build), and the
# damaged-module test in the release build (assertions off, as on the board).
check-stress: all $(BUILD_STRESS)/build.ninja $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_STRESS) -j $(JOBS) --target zarnic zarnic-cross
	cmake --build $(BUILD_RELEASE) -j $(JOBS) --target zarnic zarnic-cross
	@python3 tests/stress/stress.py --jobs $(JOBS) --gc-stress $(BUILD_STRESS) --alloc-fail $(BUILD) \
	    --alloc-fail-gc $(BUILD_STRESS) --release $(BUILD_RELEASE)

$(BUILD_STRESS)/build.ninja:
	cmake -S . -B $(BUILD_STRESS) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNIC_GC_STRESS=ON \
	    $(CMAKE_FLAGS)

$(BUILD_RELEASE)/build.ninja:
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNIC_ASSERTS=OFF \
	    $(CMAKE_FLAGS)

# The frozen modules are compiled by the host's zarnic-cross, so that is built first.
firmware: setup $(BUILD)/build.ninja $(BUILD_FW)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target zarnic-cross
	cmake --build $(BUILD_FW) -j $(JOBS)
	@sh tools/firmware-size.sh $(BUILD_FW)

# The measured program is the release build: internal assertions off (as on the board) and
# profile-guided optimisation: an instrumented build runs the suite once at a reduced size,
# then the same folder is rebuilt from that profile.
bench: setup
	rm -f $$(find $(BUILD_BENCH) -name '*.gcda' 2>/dev/null)
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNIC_ASSERTS=OFF \
	    -DZARNIC_PGO=generate $(CMAKE_FLAGS)
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target zarnic
	python3 bench/run.py --build $(BUILD_BENCH) --train
	cmake -S . -B $(BUILD_BENCH) -DZARNIC_PGO=use
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target zarnic
	@python3 bench/run.py --build $(BUILD_BENCH)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FW) $(BUILD_BENCH) $(BUILD_STRESS) $(BUILD_RELEASE)
