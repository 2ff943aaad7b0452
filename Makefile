# make test: install what is missing, build with the sanitizers, check that
#            clang compiles the firmware too, run every test. Both builds
#            take a warning as an error.
# make configure: install what is missing and configure build/test as make
#            test does, building nothing (for one test alone: tests/README.md).
# make run:  install what is missing, build, run the camera on the simulated board
#            (./board-root, kept between runs) through camrun: keys from a
#            terminal, or a short recording when standard input is not one.
JOBS ?= $(shell nproc)
TEST_DIR := build/test
RUN_DIR := build/release
CLANG_DIR := build/clang
BOARD_ROOT ?= $(CURDIR)/board-root

.PHONY: all setup configure test clang-check run bench clean

all: test

setup:
	@scripts/setup

$(TEST_DIR)/CMakeCache.txt:
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMERA_SANITIZE=ON -DCAMERA_BENCH=OFF -DCAMERA_WERROR=ON

configure: setup $(TEST_DIR)/CMakeCache.txt

# The clang build that keeps clang's builds (the fuzz build among them)
# compiling: the firmware, both boards, the tools and the fuzz harnesses, at
# -O0 without sanitizers or debug info, the cheapest build that compiles
# and links them all.
$(CLANG_DIR)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(CLANG_DIR) -DCAMERA_BENCH=OFF -DCAMERA_WERROR=ON

clang-check: setup $(CLANG_DIR)/CMakeCache.txt
	cmake --build $(CLANG_DIR) -j$(JOBS) --target camera camctl camrun camsweep board_linux fuzzers

test: setup $(TEST_DIR)/CMakeCache.txt clang-check
	cmake --build $(TEST_DIR) -j$(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j$(JOBS)

$(RUN_DIR)/CMakeCache.txt:
	cmake -S . -B $(RUN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMERA_TESTS=OFF

run: setup $(RUN_DIR)/CMakeCache.txt
	cmake --build $(RUN_DIR) -j$(JOBS) --target camera camctl camrun
	$(RUN_DIR)/camrun -r $(BOARD_ROOT)

bench: setup $(RUN_DIR)/CMakeCache.txt
	cmake --build $(RUN_DIR) -j$(JOBS)
	@for b in $(RUN_DIR)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf build
