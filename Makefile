# build: the program at build/kestova.  run: build and start it on the user's own
# configuration folder.  test: a sanitizer build (AddressSanitizer + UBSan) and
# every test through CTest.  bench: the benchmarks, on an optimised build.
# windows: the Windows program, build-windows/kestova.exe, cross-built (its libraries
# built once by windows-deps); test-windows: its unit tests and the HTTP tests
# against it under Wine (the HTTP tests themselves built for Linux in
# build-windows-host/); windows-smoke: the one smoke test under Wine, driven by the
# tests that `make test` built (what CI runs); windows-installer: the setup program.
JOBS ?= $(shell nproc)
WINDOWS_DEPS = $(shell scripts/windows/build-deps --print-prefix)
VERSION = $(shell sed -n 's/.*"Mondrel-v\(.*\)".*/\1/p' src/app/version.h)

.PHONY: build run test bench deps clean windows windows-deps test-windows windows-smoke \
  windows-installer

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

windows-deps:
	@scripts/install-deps --windows
	@scripts/windows/build-deps --jobs $(JOBS)

windows: windows-deps
	@cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DKESTOVA_WINDOWS_DEPS=$(WINDOWS_DEPS) -DCMAKE_BUILD_TYPE=Release > /dev/null
	@cmake --build build-windows -j$(JOBS) --target kestova

test-windows: windows
	@cmake --build build-windows -j$(JOBS) --target unit_tests
	@cmake -S . -B build-windows-host -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 > /dev/null
	@cmake --build build-windows-host -j$(JOBS) --target http_tests
	scripts/windows/run-tests build-windows build-windows-host

windows-smoke: windows
	@test -x build-test/http_tests || { echo "run make test first (it builds the HTTP tests)" >&2; exit 1; }
	scripts/windows/run-tests --smoke build-windows build-test

windows-installer: windows
	@test -f build-windows/kestova.exe || { echo "build-windows/kestova.exe is not built yet" >&2; exit 1; }
	makensis -V2 -DVERSION=$(VERSION) -DEXE=$(CURDIR)/build-windows/kestova.exe \
	  -DOUTFILE=$(CURDIR)/build-windows/kestova-setup-$(VERSION).exe installer/kestova.nsi

clean:
	rm -rf build build-test build-bench build-windows build-windows-host
