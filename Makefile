# Front door: `make run` builds and starts the program, `make test` builds and
# runs every test suite. Both install what is missing first (`make deps`).
PRESET ?= default
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc)

.PHONY: all deps build run test test-native test-tsan test-asan test-windows windows fuzz bench package clean

all: build

deps:
	@scripts/deps.sh

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	$(BUILD)/stillwend

# Native unit tests, page tests and end-to-end tests run through ctest; the
# threading stress tests run again under ThreadSanitizer, and the native unit
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, with a short run
# of each fuzz target over its committed corpus. Every test runs once, except
# the end-to-end tests, which drive real windows beside the other suites on a
# busy machine: one that fails runs once more, its first failure stays in the
# output, and the end names every test that passed only then.
test: build test-tsan test-asan test-windows
	@status=0; \
	ctest --preset $(PRESET) -j 2 -LE e2e || status=1; \
	ctest --preset $(PRESET) -j 2 -L e2e --repeat until-pass:2 || status=1; \
	scripts/retried-tests.sh $(BUILD)/Testing/Temporary/LastTest.log; \
	exit $$status

test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target stillwend_tests
	@ctest --preset tsan -R Stress

# The Windows build, cross-compiled with mingw-w64 in build/windows: the core,
# its unit tests, and where the WebView2 SDK was fetched, the backend,
# Stillwend.exe (carrying the pages, built first) and its installer. Its tests run under wine, in a prefix and
# with a wineserver of their own: the unit suite once, then the tests that
# drive windows (the backend's, the whole program's, about 165 s, most of it
# waiting for two countdowns, and the installer's), each run once more should
# it fail, as the Linux end-to-end tests are, and named at the end if it passed
# only then.
windows: deps
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then \
	  (cd ui && npm run --silent build) && \
	  cmake --preset windows >/dev/null && cmake --build --preset windows -j $(JOBS); \
	else echo "windows: no x86_64-w64-mingw32-g++-posix, so no Windows build"; fi

test-windows: windows
	@if [ -f build/windows/CTestTestfile.cmake ]; then \
	  status=0; \
	  ctest --preset windows -j 2 -LE e2e-win || status=1; \
	  ctest --preset windows -j 2 -L e2e-win --repeat until-pass:2 || status=1; \
	  scripts/retried-tests.sh build/windows/Testing/Temporary/LastTest.log; \
	  exit $$status; \
	fi

# The Debian package, in $(BUILD): the program, its desktop entry, icons,
# AppStream metainfo and the XDG autostart entry.
package: build
	@cmake --build --preset $(PRESET) --target package

FUZZ_TARGETS := settings page_call

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS) --target stillwend_tests $(FUZZ_TARGETS:%=%_fuzzer)
	@ctest --preset asan -j 2 -L 'unit|fuzz'

# Each fuzz target for FUZZ_SECONDS (default ten minutes), one after the
# other, keeping what they find in build/asan/fuzz/corpus-NAME.
FUZZ_SECONDS ?= 600
fuzz: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS) --target $(FUZZ_TARGETS:%=%_fuzzer)
	@for name in $(FUZZ_TARGETS); do \
	  (cd build/asan/fuzz && ../../../fuzz/run.sh ./$${name}_fuzzer $$name $(FUZZ_SECONDS) corpus-$$name) || exit 1; \
	done

bench: build
	$(BUILD)/bench/stillwend_bench

clean:
	rm -rf build ui/dist
