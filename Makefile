# The two commands a newcomer needs:
#   make run    installs what is missing, builds Veltrix and starts it
#   make test   installs what is missing, builds everything and runs every test
BUILD      ?= build/release
TESTBUILD  ?= build/test
PKGBUILD   ?= build/package
ARGS       ?=

.PHONY: run test package deps deps-test deps-fuzz deps-bench deps-package build build-test bench fuzz clean

deps:
	@scripts/install-deps.sh

deps-test:
	@scripts/install-deps.sh --test

deps-fuzz:
	@scripts/install-deps.sh --fuzz

deps-bench:
	@scripts/install-deps.sh --bench

deps-package:
	@scripts/install-deps.sh --package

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

# A Debian package of an optimised build for /usr, built with Debian's hardening
# flags: $(PKGBUILD)/veltrix_VERSION_ARCH.deb, checked with lintian.
package: deps-package
	@cmake -S . -B $(PKGBUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DVELTRIX_TESTS=OFF \
		-DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	@cmake --build $(PKGBUILD)
	@rm -f $(PKGBUILD)/veltrix_*.deb
	@cd $(PKGBUILD) && cpack -G DEB >/dev/null
	@lintian --fail-on error,warning $(PKGBUILD)/veltrix_*.deb
	@echo "Built $$(ls $(PKGBUILD)/veltrix_*.deb); install it with: sudo apt install ./$$(ls $(PKGBUILD)/veltrix_*.deb)"

# Each benchmark runs with its defaults; run one alone with other sizes, e.g.
#   build/bench/bin/bench_pop3scan --messages 1000 --rtt 20
bench: deps-bench
	@cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/bench --target bench_all
	@for b in build/bench/bin/bench_*; do $$b; done

# Runs every libFuzzer target for FUZZ_SECONDS, one after the other. Each keeps
# its growing corpus in build/fuzz/corpus/NAME, seeded from fuzz/corpus/NAME;
# a crashing input lands in build/fuzz/ as crash-*.
FUZZ_SECONDS ?= 60
fuzz: deps-fuzz
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVELTRIX_FUZZ=ON -DVELTRIX_TESTS=OFF >/dev/null
	@cmake --build build/fuzz --target fuzz_all
	@for t in build/fuzz/bin/fuzz_*; do \
		name=$$(basename $$t | sed 's/^fuzz_//'); \
		mkdir -p build/fuzz/corpus/$$name; \
		echo "== $$name for $(FUZZ_SECONDS) s"; \
		$$t -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -rss_limit_mb=4096 -print_final_stats=1 \
			-artifact_prefix=build/fuzz/$$name- build/fuzz/corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

clean:
	rm -rf build
