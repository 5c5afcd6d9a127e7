# make run   — installs what is missing, builds, starts the program
# make test  — installs what is missing, builds, runs every test
# make bench — builds for speed and measures against cp and steghide

BUILD   ?= build
JOBS    ?= $(shell nproc)
INSTALL := $(abspath $(BUILD))/install

.PHONY: all deps build test run bench install clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@scripts/check-build-dir.sh $(BUILD)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

install: build
	@cmake --install $(BUILD) --prefix $(INSTALL) >/dev/null

run: install
	@scripts/run.sh $(INSTALL)

bench:
	@scripts/install-deps.sh --bench
	@scripts/check-build-dir.sh $(BUILD)-bench
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DZEF_BUILD_GUI=OFF -DZEF_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j$(JOBS) --target bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench
