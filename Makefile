# make demo: build, then run all five methods on the bundled example in demo/.
# make test: build and run every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test demo clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	rm -rf demo && mkdir -p demo
	cp examples/veteran.dat demo/
	cd demo && printf 'veteran.dat\n\n' | ../$(BUILD)/oxlan; echo "exit status $$?"
	@echo "Report:  demo/veteran.inf"
	@echo "Drawing: demo/veteran.ps"

clean:
	rm -rf $(BUILD) demo
