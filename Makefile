# Velmora: `make run` and `make test` do all the set-up on a fresh Debian 12 machine.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench soak fault-table cpu-compare sanitize sanitize-address sanitize-thread format clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/velmora

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	@$(BUILD_DIR)/bin/engine_bench

# Ten minutes in DELAY on the private PulseAudio (SOAK_MINUTES to change it;
# SOAK_SERVER=audio-pipewire or audio-pipewire-stock for PipeWire):
# the delay holds to the millisecond, the output has no gap, and a stall
# leaves the CPU use where it was.
SOAK_MINUTES ?= 10
SOAK_SERVER ?= audio
soak: build
	@VELMORA_SOAK_MINUTES=$(SOAK_MINUTES) tests/harness/with-session.sh $(SOAK_SERVER) $(BUILD_DIR)/bin/e2e_soak

# The freeze (50, 150, 400, 2000 ms) and load scenarios RUNS times on each
# sound server (SERVERS), as a table of runs within 2 ms and the worst figures.
RUNS ?= 10
fault-table: build
	@RUNS=$(RUNS) tests/e2e/fault_table.sh $(BUILD_DIR)

# CPU of a running delay against the sound server's own loopback at the same delay.
cpu-compare: build
	@tests/harness/with-session.sh audio bench/cpu_compare.sh $(BUILD_DIR)/bin/velmora

# AddressSanitizer + UndefinedBehaviorSanitizer over every test, then
# ThreadSanitizer over the suites that start threads.
sanitize: sanitize-address sanitize-thread

sanitize-address: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DVELMORA_SANITIZE=address,undefined -DVELMORA_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/harness/lsan.supp:print_suppressions=0 \
	 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	 ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE no-sanitize

sanitize-thread: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DVELMORA_SANITIZE=thread -DVELMORA_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/harness/tsan.supp \
	 setarch $$(uname -m) -R ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L threads -LE no-sanitize

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) build-asan build-tsan
