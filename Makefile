# Marlinsetup: top-level build. Everything goes under build/.
#   make demo   set up, build everything, write build/demo/hello-setup.exe
#   make test   set up, build everything, run every test (native, then Wine)
#   make stub   build build/stub.exe and print its size
#   make fuzz   build and run the fuzz targets for a while (FUZZ_SECONDS)
#   make screenshots  pictures of the wizard for docs/screenshots (Xvfb, Wine)
#   make bench-large  a 3.5 GB installer installed under Wine: time and memory

BUILD       := $(CURDIR)/build
NATIVE      := $(BUILD)/native
WIN32       := $(BUILD)/win32
FUZZ        := $(BUILD)/fuzz
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps native win32 stub stub-report demo test test-native test-win32 fuzz clean screenshots bench-large

all: demo

deps:
	@sh scripts/setup-deps.sh

native: deps
	@test -f $(NATIVE)/Makefile || cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release 
	@cmake --build $(NATIVE) -j $(JOBS)
	@cp -p $(NATIVE)/tools/marlinpack/marlinpack $(BUILD)/marlinpack

win32: deps
	@test -f $(WIN32)/Makefile || cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=MinSizeRel \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw32.cmake -DMARLIN_STUB_OUT=$(BUILD)/stub.exe 
	@cmake --build $(WIN32) -j $(JOBS)

stub: deps
	@test -f $(WIN32)/Makefile || cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=MinSizeRel \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw32.cmake -DMARLIN_STUB_OUT=$(BUILD)/stub.exe 
	@cmake --build $(WIN32) --target stub -j $(JOBS) >$(BUILD)/stub-build.log 2>&1 || { cat $(BUILD)/stub-build.log; exit 1; }
	@cmake -DIN=$(BUILD)/stub.exe -P cmake/CheckStubSize.cmake

# The stub's sections before and after packing, and its largest functions.
stub-report: stub
	@i686-w64-mingw32-nm -S --size-sort -C $(WIN32)/stub_linked.exe | grep -i ' t ' | tail -40
	@echo "linked:" && i686-w64-mingw32-objdump -h $(WIN32)/stub_linked.exe | grep -E '^ +[0-9]'
	@echo "packed:" && i686-w64-mingw32-objdump -h $(BUILD)/stub.exe | grep -E '^ +[0-9]'
	@echo "stub.exe: $$(stat -c %s $(BUILD)/stub.exe) bytes (limit 65536)"

demo: native win32
	@mkdir -p $(BUILD)/demo
	$(BUILD)/marlinpack examples/hello/hello.toml --stub $(BUILD)/stub.exe \
		--search $(WIN32)/examples/hello -o $(BUILD)/demo/hello-setup.exe

test: native win32
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)
	cd $(WIN32) && ctest --output-on-failure; status=$$?; \
		WINEPREFIX=$(BUILD)/wineprefix wineserver -k 2>/dev/null; exit $$status

# A 3.5 GB installer (and a 200 MB one) installed by the real stub under
# Wine: time, throughput and peak memory (bench/README.md). Needs about
# 11 GB free under build/ while it runs.
bench-large: native stub
	sh bench/large/run.sh

fuzz:
	@sh scripts/setup-deps.sh fuzz
	@test -f $(FUZZ)/Makefile || CC=clang CXX=clang++ cmake -S tests/fuzz -B $(FUZZ) \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo 
	@cmake --build $(FUZZ) -j $(JOBS)
	sh tests/fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

# Every page of both dialog sets, the background window and the leftover
# page, with the example product's texts, taken by the UI tests on Xvfb: at
# 96 dpi into docs/screenshots, and at 144 dpi (a prefix of its own whose
# screen says so, on a screen half as large again) into docs/screenshots/144dpi.
screenshots: native win32
	@cd $(WIN32) && ctest -R pack_example_installer >/dev/null
	@for dpi in 96 144; do \
		prefix=$(BUILD)/wineprefix-ui; screen=1024x768; \
		[ $$dpi = 96 ] || { prefix=$(BUILD)/wineprefix-dpi$$dpi; screen=1536x1152; }; \
		shots=$(BUILD)/screenshots/$$dpi; rm -rf $$shots && mkdir -p $$shots; \
		MARLIN_WINEPREFIX=$$prefix sh scripts/set-dpi.sh $$dpi || exit 1; \
		MARLIN_WINEPREFIX=$$prefix MARLIN_SCREEN=$$screen MARLIN_STUB=$(WIN32)/stub.exe \
			MARLIN_STUB_RESOURCES=$(WIN32)/stub_linked.exe \
			MARLIN_EXAMPLE_INSTALLER=$(WIN32)/tests/win32/hello-setup.exe MARLIN_SCREENSHOTS=$$shots \
			sh scripts/xvfb-run.sh scripts/wine-run.sh $(WIN32)/tests/ui/ui_tests.exe \
			--gtest_filter='WizardScreenshots.*' || exit 1; \
	done
	python3 scripts/bmp-to-png.py $(BUILD)/screenshots/96 docs/screenshots
	python3 scripts/bmp-to-png.py $(BUILD)/screenshots/144 docs/screenshots/144dpi

clean:
	rm -rf $(BUILD)
