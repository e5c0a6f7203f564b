# Top-level entry points; the build itself is CMake.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CXX_SAN ?= $(shell command -v clang++ >/dev/null 2>&1 && echo clang++ || echo g++)
FUZZ := $(shell [ "$(CXX_SAN)" = clang++ ] && echo ON || echo OFF)

.PHONY: all build build-asan build-release build-release-nowindow dos test demo bench install package screenshots clean format

all: build

build:
	cmake -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

build-asan:
	cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=$(CXX_SAN) \
	      -DZUN_SANITIZE=ON -DZUN_FUZZ=$(FUZZ)
	cmake --build build-asan -j $(JOBS)

# The DOS programs alone (build/dos/*.COM); `build` makes them too where clang++ is found.
dos:
	cmake -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS) --target dos

# Both trees' suites (each in ctest runs of its own, side by side where there are jobs enough),
# then a check that they left no file, mount or process behind. The suite installs the release
# trees, both ways, as make install does.
test: build build-asan build-release build-release-nowindow
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ZUN_RELEASE_TREE=$(CURDIR)/build-release ZUN_RELEASE_TREE_WITHOUT_WINDOW=$(CURDIR)/build-release-nowindow \
	  tests/run_suites.sh $(JOBS) build-asan build

demo: build
	demo/run.sh

# Each goal's line ends with ok or MISSED; the status is 1 when one was missed.
bench: build
	bench/all.sh run.sh terminal.sh images.sh startup.sh window.sh

# The README's pictures in doc/screens, made again from the demo tree.
screenshots: build
	tools/screenshot/readme_screens.sh

# The programs alone, optimised, without GoogleTest or any test: what install and package use.
build-release:
	cmake -S . -B build-release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZUN_TESTS=OFF
	cmake --build build-release -j $(JOBS)

# As build-release, as built where SDL2 is not installed (Debian package libsdl2-dev).
build-release-nowindow:
	cmake -S . -B build-release-nowindow $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZUN_TESTS=OFF \
	      -DZUN_WINDOW=OFF
	cmake --build build-release-nowindow -j $(JOBS)

# DESTDIR (from the command line or the environment) stages the tree under another root.
install: build-release
	cmake --install build-release --prefix $(PREFIX) --strip

package: build-release
	cd build-release && cpack -G DEB

format:
	find platform tv conf setup pack tests bench tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-release build-release-nowindow
