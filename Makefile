# Front door: `make run` builds and starts the program, `make test` builds and
# runs every test suite. Both install what is missing first (`make deps`).
PRESET ?= default
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc)

.PHONY: all deps build run test test-native test-tsan bench package clean

all: build

deps:
	@scripts/deps.sh

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	$(BUILD)/stillwend

# Native unit tests, page tests and end-to-end tests run through ctest; the
# threading stress tests run again under ThreadSanitizer.
test: build test-tsan
	@ctest --preset $(PRESET) -j 2

test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target stillwend_tests
	@ctest --preset tsan -R Stress

# The Debian package, in $(BUILD): the program, its desktop entry, icons,
# AppStream metainfo and the XDG autostart entry.
package: build
	@cmake --build --preset $(PRESET) --target package

bench: build
	$(BUILD)/bench/stillwend_bench

clean:
	rm -rf build ui/dist
