# make run   - build and start the program on the bundled sample databases
# make test  - build and run every test
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE_FLAGS ?=
DRIVER   ?= DBFDRV
SECONDS  ?= 60
RUN_ARGS ?=
PREFIX   ?= /usr/local

.PHONY: all deps build test run install package test-asan fuzz fuzz-all bench pictures samples clean

all: build

deps:
	@scripts/deps.sh

# The compiler cache where there is one: the test builds with an input backend left out then
# compile only what that option changes.
LAUNCHER = $$(command -v ccache >/dev/null && echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 300

# make run RUN_ARGS='--database build/samples/ADRESSEN.SQLITE' (options of scripts/run-popdb.sh)
run: build
	@scripts/run.sh $(BUILD) $(RUN_ARGS)

# make install PREFIX=/opt/datapop: programs in PREFIX/bin, drivers in PREFIX/lib/datapop, ...
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, build/datapop_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDATAPOP_SANITIZE=ON -DDATAPOP_BENCH=OFF $(LAUNCHER)
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j$(JOBS) --timeout 600 -LE 'nosan|build'

build-fuzz/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDATAPOP_FUZZ=ON \
	  -DDATAPOP_GUI=OFF -DDATAPOP_BENCH=OFF

# make fuzz DRIVER=DBFDRV SECONDS=60
fuzz: deps build-fuzz/CMakeCache.txt
	cmake --build build-fuzz -j$(JOBS)
	@scripts/fuzz.sh build-fuzz $(DRIVER) $(SECONDS)

# Every driver's fuzzer in turn.
fuzz-all: deps build-fuzz/CMakeCache.txt
	cmake --build build-fuzz -j$(JOBS)
	@scripts/fuzz.sh build-fuzz ALL $(SECONDS)

bench: build
	@bench/run.sh $(BUILD)

pictures: build
	cmake --build $(BUILD) --target pictures

clean:
	rm -rf $(BUILD) build-asan build-fuzz
