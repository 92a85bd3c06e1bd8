# Zarnic top-level driver. The real build is CMake + Ninja; this file sets up
# the machine, configures the build folders and names the user-facing targets.

# build/ is the release configuration (internal assertions off, as on the board): what
# `make run` boots, what users install and what `make bench` measures. build-assert/ is the same
# with the assertions on; `make check` runs the tests in it too.
BUILD ?= build
BUILD_ASSERT ?= build-assert
BUILD_ASAN ?= build-asan
BUILD_FW ?= build-firmware
BUILD_STRESS ?= build-stress
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup run check check-asan check-stress firmware bench clean help

all: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

help:
	@echo "make            set up the machine and build the programs and tests"
	@echo "make run        build and boot the simulated board"
	@echo "make check      build and run every test in the release build, and the unit, golden and"
	@echo "                corpus tests in the assertion build (ends with 'N passed, M failed')"
	@echo "make check-asan the same tests in an AddressSanitizer + UBSan build"
	@echo "make check-stress the golden tests with a collection at every allocation and with"
	@echo "                each allocation failing in turn; damaged .zyc files in the release build"
	@echo "make firmware   cross-compile the portable core for the Cortex-M4F and print its size"
	@echo "make bench      build zarnic and run the benchmark suite against python3"
	@echo "make clean      remove the build folders"

setup:
	@sh tools/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNIC_ASSERTS=OFF \
	    $(CMAKE_FLAGS)

$(BUILD_ASSERT)/build.ninja:
	cmake -S . -B $(BUILD_ASSERT) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNIC_ASSERTS=ON \
	    $(CMAKE_FLAGS)

$(BUILD_ASAN)/build.ninja:
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARNIC_SANITIZE=ON $(CMAKE_FLAGS)

$(BUILD_FW)/build.ninja:
	cmake -S . -B $(BUILD_FW) -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/arm-none-eabi.cmake -DZARNIC_FIRMWARE=ON \
	    -DZARNIC_CROSS=$(abspath $(BUILD))/zarnic-cross

# The board's drive is also served on a socket beside the drive file, so that
# `zarnic-drive --board SOCKET ...` (sync, put, ...) reaches it while the board runs.
RUN_DIR = $${XDG_DATA_HOME:-$$HOME/.local/share}/zarnic
run: all
	@mkdir -p "$(RUN_DIR)" && chmod 700 "$(RUN_DIR)"
	@$(BUILD)/zarnic --nbd "$(RUN_DIR)/board.sock"

# The assertion build runs the tests that exercise the interpreter itself (unit, golden,
# corpus); the board and interop scenarios, mostly waiting on the wall clock, run once, in the
# release build.
check: all firmware $(BUILD_ASSERT)/build.ninja
	cmake --build $(BUILD_ASSERT) -j $(JOBS)
	@python3 tests/run.py --build $(BUILD) --assert-build $(BUILD_ASSERT)

check-asan: setup $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	@python3 tests/run.py --build $(BUILD_ASAN) --asan

# The stress runs (tests/stress/stress.py): a build that collects at every allocation, the
# allocation-failure walk (in the assertion build and in the collector stress build), and the
# damaged-module test in the release build (assertions off, as on the board).
check-stress: all $(BUILD_STRESS)/build.ninja $(BUILD_ASSERT)/build.ninja
	cmake --build $(BUILD_STRESS) -j $(JOBS) --target zarnic zarnic-cross
	cmake --build $(BUILD_ASSERT) -j $(JOBS) --target zarnic zarnic-cross
	@python3 tests/stress/stress.py --jobs $(JOBS) --gc-stress $(BUILD_STRESS) --alloc-fail $(BUILD_ASSERT) \
	    --alloc-fail-gc $(BUILD_STRESS) --release $(BUILD)

$(BUILD_STRESS)/build.ninja:
	cmake -S . -B $(BUILD_STRESS) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNIC_GC_STRESS=ON \
	    $(CMAKE_FLAGS)

# The frozen modules are compiled by the host's zarnic-cross, so that is built first.
firmware: setup $(BUILD)/build.ninja $(BUILD_FW)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target zarnic-cross
	cmake --build $(BUILD_FW) -j $(JOBS)
	@sh tools/firmware-size.sh $(BUILD_FW)

# The measured program is build/zarnic itself, the release build users run.
bench: all
	@python3 bench/run.py --build $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASSERT) $(BUILD_ASAN) $(BUILD_FW) $(BUILD_STRESS)
