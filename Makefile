# The two commands a user needs: `make run` and `make check`.  Both install
# what is missing first (tools/setup.sh is idempotent).
JOBS ?= $(shell nproc)
CMAKE_GEN = cmake -G Ninja -S .

.PHONY: setup build run check asan release cross size fuzz bench clean

setup:
	@bash tools/setup.sh

build: setup
	@test -f build/build.ninja || $(CMAKE_GEN) -B build
	cmake --build build -j $(JOBS)

run: build
	./build/ferrule $(ARGS)

asan: setup
	@test -f build-asan/build.ninja || $(CMAKE_GEN) -B build-asan -DFERRULE_SANITIZE=ON
	cmake --build build-asan -j $(JOBS) --target unit_tests

# The optimised simulator: the interpreter loop is threaded only when
# optimising, so the Python-level tests run on this build too.
release: setup
	@test -f build-release/build.ninja || $(CMAKE_GEN) -B build-release -DCMAKE_BUILD_TYPE=Release
	cmake --build build-release -j $(JOBS) --target ferrule qlx-cross

check: build asan release
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-asan -L unit --output-on-failure -j $(JOBS)
	ctest --test-dir build-release -L py --output-on-failure -j $(JOBS)

cross: setup
	@test -f build-arm/build.ninja || $(CMAKE_GEN) -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake
	cmake --build build-arm -j $(JOBS)

size: cross
	@cmake --build build-arm --target size

# Long fuzzing runs, kept out of `make check`; FUZZ_SECONDS sets each one's time.
fuzz: build
	@for script in fuzz/*/run.sh; do echo "== $$script"; sh $$script || exit 1; done

# Speed against CPython on the same inputs, kept out of `make check`.
bench: setup
	@for script in bench/*/run.sh; do echo "== $$script"; sh $$script || exit 1; done

clean:
	rm -rf build build-asan build-release build-arm
