# make demo: build, then run all five methods on the bundled example in demo/,
#   with the pictures and the page (demo/veteran.html).
# make test: build and run every test.
# make bench: build, generate data, time every method and print a table
#   (knobs BENCH_SIZES, BENCH_HUGE, BENCH_METHODS, BENCH_THREADS, BENCH_R,
#   BENCH_BASELINE, BENCH_TIMEOUT, BENCH_PYTHON; see README, "Benchmarks"); then the
#   forests against ranger (bench/forest.py; BENCH_FOREST=0 skips them).
# make r-check: build, then stage the R package under $(BUILD)/r, R CMD build
#   and R CMD check --no-manual it (its tests compare with $(BUILD)/oxlan).
# make py-check: build, then build the Python package, install it into a
#   throwaway virtual environment ($(BUILD)/python-venv) and run its pytest tests.
# make fuzz: build the libFuzzer targets with clang and run each for
#   FUZZ_SECONDS (default 60), FUZZ_JOBS workers (default 1); fails on a finding.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Extra CMake settings of the build, e.g. CMAKE_FLAGS=-DOXLAN_WERROR=ON (as CI builds).
CMAKE_FLAGS ?=

.PHONY: all build build-oxlan test demo bench fuzz fuzz-build clean r-check py-check

all: build

build:
	@scripts/setup.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The program alone, without the test suite: what make demo needs.
build-oxlan:
	@scripts/setup.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target oxlan

test: build
	@command -v gs >/dev/null 2>&1 || echo "Ghostscript (gs) is not installed: the test that renders the drawings in a PostScript interpreter is skipped."
	@command -v Rscript >/dev/null 2>&1 || echo "R is not installed: the R package's tests (r_package) are skipped; scripts/setup.sh r installs R."
	@python/check.sh --probe || true
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

r-check: build
	@scripts/setup.sh r
	r/check.sh $(BUILD)

py-check: build
	@scripts/setup.sh py
	python/check.sh $(BUILD)

# The answers to the prompts: the file name, then Enter for all five methods.
demo: build-oxlan
	rm -rf demo && mkdir -p demo
	cp examples/veteran.dat demo/
	cd demo && printf 'veteran.dat\n\n' | ../$(BUILD)/oxlan
	@# The same five methods through the command line, for the pictures and the page
	@# (it rewrites the report and the drawing with the same bytes).
	cd demo && ../$(BUILD)/oxlan -q -f --svg --html veteran.dat
	@echo
	@echo "Report:   demo/veteran.inf"
	@echo "Drawing:  demo/veteran.ps"
	@echo "Page:     demo/veteran.html (open it in a browser: every tree, its curves and its tables)"
	@echo "Pictures: demo/veteran-m1.svg ... demo/veteran-m5.svg, demo/veteran-m1-km.svg ... demo/veteran-m5-km.svg"
	@if command -v gs >/dev/null 2>&1; then \
	  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r150 -sOutputFile=demo/veteran-%d.png demo/veteran.ps; \
	  pages=$$(ls demo/veteran-*.png 2>/dev/null | tr '\n' ' '); \
	  echo "Pages:    $${pages:-(none rendered)}"; \
	else \
	  echo "(install ghostscript to get the drawing's pages as PNG images)"; \
	fi

BENCH_WORK ?= $(BUILD)/bench-data
export BENCH_SIZES BENCH_HUGE BENCH_METHODS BENCH_THREADS BENCH_R BENCH_BASELINE BENCH_TIMEOUT

# The R package as the tests last installed it (build/r/lib), for its fit's timing.
bench: build
	R_LIBS="$(abspath $(BUILD))/r/lib$${R_LIBS:+:$$R_LIBS}" BENCH_PYTHON="$${BENCH_PYTHON-$(abspath $(BUILD))/python-venv/bin/python}" python3 bench/run.py --binary $(BUILD)/oxlan --read-time $(BUILD)/bench/oxlan_read_time --work $(BENCH_WORK)
	@[ "$${BENCH_FOREST:-1}" = 0 ] || python3 bench/forest.py --binary $(BUILD)/oxlan --work $(BENCH_WORK)

FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
export FUZZ_SECONDS FUZZ_JOBS

fuzz-build:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DOXLAN_FUZZ=ON -DOXLAN_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	FUZZ_BUILD=build-fuzz fuzz/run.sh

clean:
	rm -rf $(BUILD) build-asan build-fuzz demo fuzz/out
