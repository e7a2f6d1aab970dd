# Thin driver over CMake + Ninja. Each target first makes sure the Debian
# packages it needs are there (scripts/need, from the list scripts/packages).
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

.PHONY: all build check asan fuzz bench demo install package clean format

all: build

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX)
# BUILD with the tests: configured anew when it is not, or when make demo
# configured it without them.
WITH_TESTS = grep -qsx 'VANTOK_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt && \
  [ -f $(BUILD)/build.ninja ] || $(CONFIGURE) -DVANTOK_TESTS=ON

build:
	@scripts/need build
	@$(WITH_TESTS)
	cmake --build $(BUILD) -j $(JOBS)

# The run ends with every skipped test and the reason it gave.
check:
	@scripts/need check
	@$(WITH_TESTS)
	cmake --build $(BUILD) -j $(JOBS)
	@status=0; ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) || \
	  status=$$?; scripts/skips $(BUILD); exit $$status

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOK_SANITIZE=ON

asan:
	@scripts/need asan
	@$(MAKE) --no-print-directory $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	@status=0; ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) || \
	  status=$$?; scripts/skips $(ASAN_BUILD); exit $$status

# libFuzzer targets (clang++, ASan + UBSan), each run for FUZZ_SECONDS.
$(FUZZ_BUILD)/build.ninja:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOK_FUZZ=ON -DVANTOK_TESTS=OFF

fuzz:
	@scripts/need fuzz
	@$(MAKE) --no-print-directory $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench:
	@scripts/need bench
	@$(WITH_TESTS)
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/bench/vantok_bench

# Only the two programs the demo runs; a build without the tests when there
# is none yet, so the demo needs none of the tests' packages.
demo:
	@scripts/need demo
	@[ -f $(BUILD)/build.ninja ] || $(CONFIGURE) -DVANTOK_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target vantok vantokutil
	scripts/demo $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package:
	@scripts/need package
	@$(WITH_TESTS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
