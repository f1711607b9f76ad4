# make test  - install missing build dependencies (as root), configure, build, run every test
# make demo  - receive a two-page fax from the simulated modem and convert it to PNG and PDF
# make asan  - the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer

BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps build test demo asan clean

all: build

deps:
	@sh scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

demo: build
	sh scripts/demo.sh $(BUILD)

asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DQUILO_SANITIZE=ON -DQUILO_WERROR=ON"

clean:
	rm -rf build build-asan
