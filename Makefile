# make run: set up, build, run the tour.   make test: set up, check formatting and layering, then
# every test, release then sanitizers.   make install [PREFIX=...]: the release binary on your PATH.
# chromium and python3-pygame bring Mesa's GL drivers, as a desktop has them: the sanitizer run must
# pass with them installed.
PACKAGES := g++ cmake ninja-build pkg-config libgtest-dev libicu-dev libfmt-dev libedit-dev \
            python3 curl clang-format libsdl2-dev xvfb xdotool chromium python3-pygame \
            libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev fonts-dejavu-core \
            nlohmann-json3-dev libssl-dev openssl chromium-driver neovim nodejs
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 20

.PHONY: run test setup lint release asan debug install fuzz fuzz-run clean

run: setup release
	cd examples && ../build/release/marrow tour.mw

test: setup lint release asan
	ctest --preset release -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz-run

# Installs only what is missing, without questions.
setup:
	@missing=""; for p in $(PACKAGES); do \
	    dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	    echo "Installing:$$missing"; \
	    export DEBIAN_FRONTEND=noninteractive; \
	    apt-get update -qq && apt-get install -y -qq $$missing; \
	fi

# Formatting of every C++ file and the include layering.
lint: setup
	tests/lint.sh

release:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# The release executable into $(PREFIX)/bin: make install PREFIX=$$HOME/.local
install: release
	cmake --install build/release --prefix $(PREFIX)

# The sanitizer build keeps its assertions (no NDEBUG), so `make test` runs them.
asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

# For the debugger (-Og), with assertions: ctest --preset debug.
debug:
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

# The fuzz targets need clang with its fuzzer runtime; without it they are skipped. A target
# NAME_fuzz starts from the seeds in fuzz/NAME_fuzz_seeds when that folder exists, else from
# fuzz/seeds.
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

fuzz-run:
	@if command -v clang++ >/dev/null && [ -n "$$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ]; then \
	    $(MAKE) --no-print-directory fuzz && \
	    for f in build/fuzz/*_fuzz; do \
	        name=$$(basename $$f); mkdir -p build/fuzz/corpus/$$name; \
	        seeds=fuzz/seeds; [ -d fuzz/$${name}_seeds ] && seeds=fuzz/$${name}_seeds; \
	        echo "fuzzing $$name for $(FUZZ_SECONDS)s"; \
	        $$f -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 -timeout=10 \
	            -print_final_stats=0 -close_fd_mask=3 build/fuzz/corpus/$$name $$seeds >build/fuzz/$$name.log 2>&1 \
	            || { tail -50 build/fuzz/$$name.log; exit 1; }; \
	    done; \
	else echo "clang with libFuzzer not found: fuzz targets skipped"; fi

clean:
	rm -rf build
