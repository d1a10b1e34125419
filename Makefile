# The two commands a newcomer needs:
#   make run    installs what is missing, builds Veltrix and starts it
#   make test   installs what is missing, builds everything and runs every test
BUILD      ?= build/release
TESTBUILD  ?= build/test
ARGS       ?=

.PHONY: run test deps deps-test build build-test bench clean

deps:
	@scripts/install-deps.sh

deps-test:
	@scripts/install-deps.sh --test

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRIX_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)

run: build
	@$(BUILD)/bin/veltrix $(ARGS)

build-test: deps-test
	@cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRIX_SANITIZE=ON >/dev/null
	@cmake --build $(TESTBUILD)

test: build-test
	@cd $(TESTBUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 300

bench: deps
	@cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/bench
	@for b in build/bench/bin/bench_*; do $$b; done

clean:
	rm -rf build
