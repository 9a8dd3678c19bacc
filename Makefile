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
# of each fuzz target over its committed corpus. The end-to-end tests drive
# real windows beside the other suites on a busy machine: a test that fails
# runs once more, and its first failure stays in the output.
test: build test-tsan test-asan
	@ctest --preset $(PRESET) -j 2 --repeat until-pass:2
	@$(MAKE) --no-print-directory test-windows

# The core and its unit tests for Windows, cross-compiled with mingw-w64
# (static runtime: the executables need nothing beside them). The benchmarks
# stay on Linux: Debian ships Google Benchmark only as Linux libraries, not as
# sources a cross build could compile.
MINGW_CXX := x86_64-w64-mingw32-g++-posix
WINE64    := /usr/lib/wine/wine64

windows: deps
	@if ! command -v $(MINGW_CXX) >/dev/null; then echo "windows: $(MINGW_CXX) is missing, skipping the Windows build"; exit 0; fi; \
	cmake --preset windows >/dev/null && nice cmake --build --preset windows -j $(JOBS)

# The Windows unit tests under wine64, after the Linux suites: one fresh
# prefix and one persistent wineserver for the run, stopped at its end.
test-windows: windows
	@if ! command -v $(MINGW_CXX) >/dev/null || [ ! -x $(WINE64) ]; then \
	  echo "test-windows: $(MINGW_CXX) or wine64 is missing, skipping the Windows tests"; exit 0; fi; \
	ctest --preset windows -j 2

test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target stillwend_tests
	@ctest --preset tsan -R Stress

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
