# Entry points for a fresh Debian machine. Each target installs what is missing
# (scripts/install-deps.sh, apt-get) before it builds.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps-build deps-test deps-demo build test demo clean

all: build

deps-build:
	bash scripts/install-deps.sh build

deps-test:
	bash scripts/install-deps.sh test

deps-demo:
	bash scripts/install-deps.sh demo

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: deps-build $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: deps-test $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: deps-demo $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/examples/denoise_example

clean:
	rm -rf $(BUILD)
