# Two commands do everything on a fresh machine:
#   make test    install what is missing, build, run every test under Wine
#   make demo    install what is missing, build, keep entries through the plug-in
# `make bench` runs the benchmarks; `make dist` zips the installed SDK into
# $(BUILD)/dist/slotkeep-<version>-win32.zip; `make docs` writes the API
# reference of slotkeep.h into $(BUILD)/docs/html; `make gallery` renders the
# control toolkit's gallery window into docs/gallery.png.

BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=
# A virtual display for the windows of the tests and the gallery.
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: all setup configure build test demo bench dist docs gallery clean

all: build

setup:
	scripts/setup.sh $(BUILD)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake $(CMAKE_FLAGS)

configure: setup $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

test: build
	$(XVFB) scripts/run-tests.sh $(BUILD) -j $(JOBS)

demo: build
	scripts/demo.sh $(BUILD)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks entry_host
	@for b in $(BUILD)/bin/bench_*.exe; do \
	  echo "== $$b"; scripts/wine-run.sh $(BUILD) wine $$b || exit 1; \
	done
	@for s in bench/*.sh; do echo "== $$s"; $$s $(BUILD) || exit 1; done

gallery: build
	mkdir -p docs
	$(XVFB) scripts/wine-run.sh $(BUILD) \
	  wine $(BUILD)/bin/ui_gallery.exe --screenshot docs/gallery.png
	@for piece in progress notice menu chooser; do \
	  $(XVFB) scripts/wine-run.sh $(BUILD) \
	    wine $(BUILD)/bin/ui_gallery.exe --screenshot docs/gallery-$$piece.png --piece $$piece || exit 1; \
	done

dist: build
	cmake --build $(BUILD) --target dist -- --no-print-directory

docs: configure
	cmake --build $(BUILD) --target docs -- --no-print-directory
	@echo "docs: $(BUILD)/docs/html/index.html"

clean:
	rm -rf $(BUILD)
