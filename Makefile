# make run   — installs what is missing, builds the programs (not the tests), starts the program
# make test  — installs what is missing, builds, runs every test
# make package — builds the Debian package build/zef_<version>_amd64.deb
# make fresh-check — runs `make test` and `make package` on a minimal Debian 12 made afresh (root)
# make bench — builds for speed and measures against cp, steghide and zef-cli
# make stegana — trains a detector on zef-cli's hidings and on reference simulators, and prints
#                how detectable each is (about 35 minutes; STEGANA_ARGS=--quick for 3)
# make sanitize — builds with AddressSanitizer and UBSan and runs every test
# make fuzz  — builds the libFuzzer harnesses with clang and runs each for FUZZ_SECONDS
# make format-check — fails when a tracked source does not follow .clang-format

BUILD   ?= build
JOBS    ?= $(shell nproc)
INSTALL := $(abspath $(BUILD))/install

FUZZ_SECONDS ?= 60
FUZZERS      := header layout extract png wav jpeg

.PHONY: all deps configure build programs test run bench stegana install package fresh-check \
        clean sanitize fuzz format-check

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@scripts/check-build-dir.sh $(BUILD)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEF_PCH=$(if $(shell command -v ccache),OFF,ON) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# What is installed, without the test programs.
programs: configure
	@cmake --build $(BUILD) -j$(JOBS) --target programs

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

install: programs
	@cmake --install $(BUILD) --prefix $(INSTALL) >/dev/null

# build/zef_<version>_amd64.deb. CPack writes the file names into the package through libarchive,
# which cannot take the help files' Cyrillic names in the POSIX locale of a user without LANG.
# cpack itself, not the build's package target, which would build the tests first.
package: programs
	@cd $(BUILD) && LC_ALL=C.UTF-8 cpack --config CPackConfig.cmake

run: install
	@scripts/run.sh $(INSTALL)

# Takes minutes and needs root (or sudo): see scripts/fresh-check.sh.
fresh-check:
	@scripts/fresh-check.sh

bench:
	@scripts/install-deps.sh --bench
	@scripts/check-build-dir.sh $(BUILD)-bench
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DZEF_BUILD_GUI=ON -DZEF_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j$(JOBS) --target bench

# The corpus and the features stay in STEGANA_CACHE: a rerun with a newer zef-cli measures only
# its own rows. STEGANA_NAME names zef-cli's row (v1, v2, ...).
STEGANA_JOBS ?= 6
STEGANA_NAME ?= zef-cli
STEGANA_CACHE ?= $(BUILD)-stegana/cache
STEGANA_ARGS ?=
stegana:
	@scripts/install-deps.sh --stegana
	@scripts/check-build-dir.sh $(BUILD)-stegana
	@cmake -S . -B $(BUILD)-stegana -DCMAKE_BUILD_TYPE=Release -DZEF_BUILD_GUI=OFF \
	  -DZEF_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-stegana -j$(STEGANA_JOBS) --target zef-cli zef-stegana-features \
	  zef-stegana-jpeg
	@/usr/bin/python3 bench/steganalysis/run.py --cache $(STEGANA_CACHE) \
	  --features-tool $(BUILD)-stegana/bench/steganalysis/zef-stegana-features \
	  --jpeg-tool $(BUILD)-stegana/bench/steganalysis/zef-stegana-jpeg \
	  --zef-cli $(BUILD)-stegana/src/cli/zef-cli --zef-name $(STEGANA_NAME) \
	  --jobs $(STEGANA_JOBS) $(STEGANA_ARGS)

sanitize: deps
	@cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEF_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-sanitize -j$(JOBS)
	@cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j$(JOBS)

# New inputs go to the build folder's corpus; the seeds in fuzz/corpus stay as they are.
fuzz:
	@scripts/install-deps.sh --fuzz
	@CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEF_FUZZ=ON \
	  -DZEF_BUILD_GUI=OFF -DZEF_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j$(JOBS) $(addprefix --target fuzz_,$(FUZZERS))
	@for f in $(FUZZERS); do \
	  mkdir -p $(BUILD)-fuzz/corpus/$$f $(BUILD)-fuzz/crashes; \
	  echo "== fuzz_$$f, $(FUZZ_SECONDS) s"; \
	  $(BUILD)-fuzz/fuzz/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=10 \
	    -artifact_prefix=$(BUILD)-fuzz/crashes/$$f- $(BUILD)-fuzz/corpus/$$f fuzz/corpus/$$f \
	    || exit 1; \
	done

format-check:
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-sanitize $(BUILD)-fuzz
