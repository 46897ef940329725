# make run        installs what is missing, builds and starts the application (loopback only).
# make test       installs what is missing, builds and runs every test.
# make check-asan the suite under AddressSanitizer (build folder build-asan).
# make check-tsan the suite under ThreadSanitizer (build folder build-tsan);
#                 TSAN_SUITES="platform sync ..." limits it to those folders'
#                 test programs (what CI runs: the ones whose code runs threads).
# make check-fuzz the libFuzzer targets built with clang (build folder
#                 build-fuzz) and run FUZZ_SECONDS (5) each from their seeds.
# make pictures   builds and renders every picture of the screens to
#                 build/ui-pictures/, with index.html, a gallery of them all.
# make bench      installs what is missing (with nginx and wrk), builds and runs
#                 every benchmark (not run by CI), then prints one table of
#                 path, floor, ratio, goal and verdict.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Most tests wait on sockets and timers, not on a core: twice as many at once.
TEST_JOBS ?= $(shell echo $$((2 * $(JOBS))))
RUN_ARGS ?=
# One compiler cache for every clone and worktree: paths below the checkout
# are hashed relative to it.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
CTEST_ARGS ?=
SANITIZER_BUILD_TYPE ?= RelWithDebInfo
SUPPRESSIONS := $(CURDIR)/tests/sanitizers
FUZZ_SECONDS ?= 5
TSAN_SUITES ?=
# UNITY=ON compiles each target's sources in batches of eight: less than
# half the CPU of a cold build, at the price of rebuilding a batch for one
# changed source (CI builds cold, so it turns it on; day to day, leave it).
UNITY ?= OFF
export ZELK_UNITY := $(UNITY)

.PHONY: run test bench build deps configure clean check-asan check-tsan check-fuzz pictures

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_UNITY=$(UNITY) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/zelk-mobile --loopback $(RUN_ARGS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 60 $(CTEST_ARGS)

pictures: build
	@python3 scripts/ui-gallery.py $(BUILD_DIR)

# Sanitizer runs: benchmarks are not built; any report fails its test.
check-asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=$(SANITIZER_BUILD_TYPE) \
	  -DZELK_SANITIZE=address -DZELK_BUILD_BENCH=OFF -DZELK_UNITY=$(UNITY) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=abort_on_error=0:detect_stack_use_after_return=1:strict_init_order=1 \
	  LSAN_OPTIONS=suppressions=$(SUPPRESSIONS)/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

check-tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=$(SANITIZER_BUILD_TYPE) \
	  -DZELK_SANITIZE=thread -DZELK_BUILD_BENCH=OFF -DZELK_UNITY=$(UNITY) >/dev/null
	@cmake --build build-tsan -j $(JOBS) $(if $(TSAN_SUITES),--target $(addprefix test_,$(TSAN_SUITES)))
	@cd build-tsan && TSAN_OPTIONS=suppressions=$(SUPPRESSIONS)/tsan.supp:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) \
	  $(if $(TSAN_SUITES),-L "^($$(echo $(TSAN_SUITES) | tr ' ' '|'))$$") $(CTEST_ARGS)

check-fuzz: deps
	@JOBS=$(JOBS) bash scripts/fuzz-all.sh $(FUZZ_SECONDS)

bench: build
	@bash scripts/install-bench-deps.sh
	@table=$(CURDIR)/$(BUILD_DIR)/bench-table.txt; rm -f $$table; \
	  for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; ZELK_BENCH_TABLE=$$table $$b || exit 1; done; \
	  echo; echo "== every figure against its floor (ratio median [min-max], load average)"; cat $$table

clean:
	@rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz
