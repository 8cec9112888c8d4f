# build: the program at build/kestova.  run: build and start it on the user's own
# configuration folder.  test: a sanitizer build (AddressSanitizer + UBSan) and
# every test through CTest.  bench: the benchmarks, on an optimised build.
JOBS ?= $(shell nproc)

.PHONY: build run test bench deps clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	@cmake --build build -j$(JOBS) --target kestova

run: build
	./build/kestova

test:
	@scripts/install-deps --test
	@cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DKESTOVA_SANITIZE=ON > /dev/null
	@cmake --build build-test -j$(JOBS)
	@mkdir -p build/screenshots
	cd build-test && ctest --output-on-failure -j$(JOBS)

bench:
	@scripts/install-deps --bench
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release > /dev/null
	@cmake --build build-bench -j$(JOBS)
	@bench/run-all build-bench

clean:
	rm -rf build build-test build-bench
