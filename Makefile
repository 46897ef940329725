# make run   installs what is missing, builds and starts the application (loopback only).
# make test  installs what is missing, builds and runs every test.
# make bench installs what is missing (with nginx and wrk), builds and runs
#            every benchmark (not run by CI).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
RUN_ARGS ?=

.PHONY: run test bench build deps configure clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/zelk-mobile --loopback $(RUN_ARGS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 60

bench: build
	@bash scripts/install-bench-deps.sh
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	@rm -rf $(BUILD_DIR)
