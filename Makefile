# Entry points for a fresh Debian machine. Each target installs what is missing
# (scripts/install-deps.sh, apt-get) before it builds.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps-build deps-test deps-demo deps-dist build test demo dist clean

all: build

deps-build:
	bash scripts/install-deps.sh build

deps-test:
	bash scripts/install-deps.sh test

deps-demo:
	bash scripts/install-deps.sh demo

deps-dist:
	bash scripts/install-deps.sh dist

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: deps-build $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Configure again: a tree configured before the test packages were installed
# has no Octave and no Windows targets.
test: deps-test $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --output-junit ctest-report.xml
	bash tests/sanitize/run_tree.sh asan $(BUILD)/asan $(JOBS)
	bash tests/sanitize/run_tree.sh tsan $(BUILD)/tsan $(JOBS)
	bash tests/sanitize/run_tree.sh fuzz $(BUILD)/fuzz $(JOBS)
	bash scripts/test-summary.sh $(BUILD)/ctest-report.xml $(BUILD)/asan/ctest-report.xml \
	  $(BUILD)/tsan/ctest-report.xml $(BUILD)/fuzz/ctest-report.xml

# The demo runs matlab/tvmex_demo.m in octave-cli on the Octave builds of the two
# extensions. Configure again: a tree configured before Octave was installed has
# no Octave targets. DEMO_MODE=quick runs it on small images, into its own
# folder. Without a history file Octave 7 does not end with "ignoring const
# execution_exception& while preparing to exit".
DEMO_MODE ?= full
DEMO_OUTPUT = $(CURDIR)/demo-output$(if $(filter quick,$(DEMO_MODE)),-quick)
OCTAVE_MEX_DIR = $(abspath $(BUILD))/mex/octave

demo: deps-demo $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target tvmex_octave
	octave-cli --norc --no-history --quiet --eval "addpath('$(CURDIR)/matlab'); addpath('$(OCTAVE_MEX_DIR)'); \
	  tvmex_demo('$(DEMO_MODE)', '$(DEMO_OUTPUT)');" < /dev/null

# One folder per platform (Linux .mexa64, Octave .mex, Windows .mexw64 and its
# zip), each with the help files, and the Octave package, in $(DIST)/. Its own
# tree, without tests and benchmarks, so that it needs only the dist packages
# (compiler, CMake, octave-dev, the mingw-w64 cross compiler).
DIST ?= dist
DIST_BUILD ?= $(BUILD)/dist-tree

dist: deps-dist
	cmake -S . -B $(DIST_BUILD) -DCMAKE_BUILD_TYPE=Release -DTVMEX_BUILD_TESTS=OFF \
	  -DTVMEX_BUILD_BENCHMARKS=OFF
	cmake --build $(DIST_BUILD) -j $(JOBS)
	cmake -DSOURCE_DIR=$(CURDIR) -DMANIFEST=$(abspath $(DIST_BUILD))/tvmex_deliverables.cmake \
	  -DMEX_DIR=$(abspath $(DIST_BUILD))/mex -DDIST_DIR=$(abspath $(DIST)) \
	  -P packaging/dist.cmake

clean:
	rm -rf $(BUILD)
