# The README's two commands are `make demo` and `make test`.
SHELL := /bin/bash
.SHELLFLAGS := -eu -o pipefail -c

APT_PACKAGES := cmake ninja-build g++ pkg-config python3 python3-venv python3-pytest python3-hypothesis \
	python3-pydantic python3-yaml python3-fastapi python3-httpx python3-jsonschema libyaml-dev libre2-dev \
	libabsl-dev libtsl-ordered-map-dev libgtest-dev libbenchmark-dev python3-setuptools python3-wheel \
	python3-build mypy
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev

# The real interpreter, not the pyenv shim (FindPython3 is confused by the shim).
PYTHON := $(shell python3 -c 'import sys; print(sys.executable)' 2>/dev/null || echo /usr/bin/python3)
DEBIAN_PYTHON := /usr/bin/python3
VENV := .venv
VENV_PYTHON := $(VENV)/bin/python
# Compile and test jobs: JOBS from the command line or the environment, else
# one per core.
JOBS ?= $(shell nproc)

BUILD := _build
ASAN_BUILD := _build_asan
ASAN_PACKAGE := $(ASAN_BUILD)/package

.PHONY: deps venv configure build test ctest pytest demo asan tsan fuzz bench clean wheel-check

deps:
	@missing=$$(for p in $(APT_PACKAGES) $(EXTRA_PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "installing: $$missing"; \
		apt-get update -qq >/dev/null; \
		DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	fi

# pytest and hypothesis come from Debian's packages: the venv sees the default
# interpreter's own site-packages first (PyYAML, pydantic 2) and Debian's last.
$(VENV_PYTHON): | deps
	$(PYTHON) -m venv --system-site-packages $(VENV)
	site=$$($(VENV_PYTHON) -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])'); \
	printf 'import sys\nsys.path.append("/usr/lib/python3/dist-packages")\n' > $$site/sitecustomize.py

venv: $(VENV_PYTHON)

# The build folder holds the module of the interpreter it was configured for
# (PYTHON) and of every other CPython 3.12 or 3.13 found, all linked against one
# engine library. It is configured again when PYTHON names another interpreter
# or the other interpreters changed; other settings (the test data folder) stay.
cached_setting = sed -n 's/^$(1):[A-Z]*=//p' $(BUILD)/CMakeCache.txt 2>/dev/null
configure: | deps
	@extras="$$($(find_other_pythons) | paste -sd ';')"; \
	if [ ! -f $(BUILD)/build.ninja ] || [ "$$($(call cached_setting,Python3_EXECUTABLE))" != "$(PYTHON)" ] \
		|| [ "$$($(call cached_setting,BREVINK_EXTRA_PYTHONS))" != "$$extras" ]; then \
		echo "configure: $(BUILD) for $(PYTHON)$${extras:+ and $$extras}"; \
		cmake -S . -B $(BUILD) -G Ninja -DPython3_EXECUTABLE=$(PYTHON) \
			-DBREVINK_EXTRA_PYTHONS="$$extras" >/dev/null; \
	fi

build: configure
	ninja -C $(BUILD) -j $(JOBS)

ctest: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

# Runs the Python suite under both interpreters against one package folder.
define run_pytest
	PYTHONPATH=$(1):$(2) $(3) $(VENV_PYTHON) -m pytest -q -rs tests/python
	PYTHONPATH=$(1):$(2) $(3) $(DEBIAN_PYTHON) -m pytest -q -rs -p no:cacheprovider tests/python
endef

pytest: build venv
	$(call run_pytest,$(CURDIR)/python,$(CURDIR)/$(BUILD)/probe,)

test: ctest pytest other-pythons

demo: configure
	ninja -C $(BUILD) -j $(JOBS) _brevink_auth_core
	PYTHONPATH=$(CURDIR)/python $(PYTHON) examples/demo.py

# The Python suite under every other CPython 3.12 or 3.13 on the machine: on
# PATH, or installed in pyenv but not selected (its shims fail for those); one
# without C headers is left out. Their modules are built in $(BUILD) beside the
# main one (the file names differ by interpreter); Debian's pytest serves them
# through tests/python/interpreters (its DeprecationWarnings under newer
# interpreters are silenced).
.PHONY: other-pythons leaks
OTHER_PYTHON_MINORS := 3.12 3.13
find_other_pythons = for v in $(OTHER_PYTHON_MINORS); do \
		python$$v -c 'import sys; print(sys.executable)' 2>/dev/null || true; \
		if command -v pyenv >/dev/null; then \
			for p in $$(pyenv versions --bare 2>/dev/null | grep -x "$$v\.[0-9]*"); do \
				echo "$$(pyenv prefix $$p)/bin/python$$v"; done; \
		fi; \
	done | sort -u | { grep -vx "$$(readlink -f $(PYTHON))" || true; } | while read -r py; do \
		if $$py -c 'import os, sys, sysconfig; sys.exit(not os.path.isfile(sysconfig.get_path("include") + "/Python.h"))'; \
		then echo "$$py"; else echo "other-pythons: $$py has no C headers, skipped" >&2; fi; \
	done

other-pythons: build
	@pythons=$$($(call cached_setting,BREVINK_EXTRA_PYTHONS) | tr ';' '\n'); \
	if [ -z "$$pythons" ]; then echo "other-pythons: no CPython 3.12 or 3.13 found, skipped"; fi; \
	for py in $$pythons; do \
		echo "other-pythons: Python $$($$py -c 'import platform; print(platform.python_version())') ($$py)"; \
		PYTHONPATH=$(CURDIR)/python:$(CURDIR)/$(BUILD)/probe:$(CURDIR)/tests/python/interpreters \
			$$py -W ignore::DeprecationWarning -m pytest -q -p no:cacheprovider -rs tests/python; \
	done

# Each module function called many times on good and bad input, watching the
# arguments' reference counts and the interpreter's allocated blocks.
leaks: build venv
	PYTHONPATH=$(CURDIR)/python:$(CURDIR)/$(BUILD)/probe $(VENV_PYTHON) tests/leaks/check_leaks.py

# ASan and UBSan over the core tests and the Python suite, with a copy of the
# package of its own so the sanitized module never replaces the normal one.
ASAN_ENV := LD_PRELOAD=$$(g++ -print-file-name=libasan.so) PYTHONMALLOC=malloc \
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Texts for the sanitizer's malformed-input run beyond its fixed list; about a
# minute under ASan.
ASAN_MALFORMED_TEXTS ?= 6000

# A copy of the package's Python files in $(1), for a build whose module must
# not replace the one in python/brevink_auth.
define copy_package
	mkdir -p $(1)
	rm -rf $(1)/brevink_auth
	cp -r python/brevink_auth $(1)/
	find $(1) \( -name '*.so' -o -name __pycache__ \) -prune -exec rm -rf {} +
endef

asan: venv
	$(call copy_package,$(ASAN_PACKAGE))
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DPython3_EXECUTABLE=$(PYTHON) \
		-DCMAKE_BUILD_TYPE=Debug -DBREVINK_SANITIZE=address,undefined \
		-DBREVINK_PACKAGE_DIR=$(CURDIR)/$(ASAN_PACKAGE)/brevink_auth >/dev/null
	ninja -C $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure
	$(call run_pytest,$(CURDIR)/$(ASAN_PACKAGE),$(CURDIR)/$(ASAN_BUILD)/probe,$(ASAN_ENV))
	PYTHONPATH=$(CURDIR)/$(ASAN_PACKAGE) $(ASAN_ENV) $(VENV_PYTHON) tests/sanitize/malformed_inputs.py \
		$(ASAN_MALFORMED_TEXTS)

# The core under ThreadSanitizer (no interpreter: the module is not built).
TSAN_BUILD := _build_tsan
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DBREVINK_MODULE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DBREVINK_SANITIZE=thread >/dev/null
	ninja -C $(TSAN_BUILD) -j $(JOBS) core_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --test-dir $(TSAN_BUILD) -j $(JOBS) --output-on-failure

# libFuzzer targets, built with clang under ASan and UBSan.
FUZZ_BUILD := _build_fuzz
FUZZ_SECONDS ?= 60
# Seed inputs, read but never written: the example files and the YAML
# conformance suite of the build's test data folder (BREVINK_TESTDATA_DIR),
# left out with a notice when absent, and required under CI; a target whose
# input is not text also gets its own hand-made seeds (FUZZ_TARGET_SEEDS/name).
FUZZ_SEEDS := examples
FUZZ_TARGET_SEEDS := tests/fuzz/seeds
fuzz:
	$(MAKE) deps EXTRA_PACKAGES="$(FUZZ_PACKAGES)"
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DBREVINK_FUZZ=ON \
		-DBREVINK_MODULE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DBREVINK_SANITIZE=address,undefined >/dev/null
	ninja -C $(FUZZ_BUILD) -j $(JOBS)
	suite=$$(cmake -N -L $(FUZZ_BUILD) | sed -n 's/^BREVINK_TESTDATA_DIR:PATH=//p')/yaml-test-suite; \
	seeds="$(FUZZ_SEEDS)"; \
	if [ -d "$$suite" ]; then seeds="$$seeds $$suite"; \
	elif [ -n "$${CI:-}" ]; then echo "fuzz: test data not found under CI: $$suite" >&2; exit 1; \
	else echo "fuzz: test data not found, seeding without it: $$suite"; fi; \
	for f in $(FUZZ_BUILD)/fuzz_*; do \
		if [ -x "$$f" ]; then \
			name=$$(basename $$f); \
			own=$$([ -d $(FUZZ_TARGET_SEEDS)/$$name ] && echo $(FUZZ_TARGET_SEEDS)/$$name || true); \
			mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
			"$$f" -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
				$(FUZZ_BUILD)/corpus/$$name $$own $$seeds; \
		fi; \
	done

# The benchmarks measure a Release build (the tests' build keeps debug info),
# with a package copy of its own.
BENCH_BUILD := _build_release
BENCH_PACKAGE := $(BENCH_BUILD)/package
BENCH_PROGRAMS := $(patsubst bench/%.cpp,%,$(wildcard bench/bench_*.cpp))
bench: venv
	$(call copy_package,$(BENCH_PACKAGE))
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DPython3_EXECUTABLE=$(PYTHON) -DCMAKE_BUILD_TYPE=Release \
		-DBREVINK_PACKAGE_DIR=$(CURDIR)/$(BENCH_PACKAGE)/brevink_auth >/dev/null
	ninja -C $(BENCH_BUILD) -j $(JOBS) _brevink_auth_core $(BENCH_PROGRAMS)
	for b in $(BENCH_BUILD)/bench_*; do if [ -x "$$b" ]; then "$$b"; fi; done
	for b in bench/bench_*.py; do PYTHONPATH=$(CURDIR)/$(BENCH_PACKAGE) $(VENV_PYTHON) "$$b"; done

# The installed package: a wheel built by Debian's python3-build (the module in
# Release, stripped), installed into a fresh venv of each interpreter of the
# wheel's Python version (its dependencies from the system, no index) and tried
# from outside the checkout.
WHEEL_BUILD := _build_wheel
wheel-check: | deps
	rm -rf $(WHEEL_BUILD)
	mkdir -p $(WHEEL_BUILD)
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(DEBIAN_PYTHON) -m build --no-isolation --wheel \
		--outdir $(WHEEL_BUILD)/dist . >$(WHEEL_BUILD)/build.log 2>&1 || { cat $(WHEEL_BUILD)/build.log; exit 1; }
	elsewhere=$$(mktemp -d); trap 'rm -rf "$$elsewhere"' EXIT; \
	cp tests/install/smoke.py "$$elsewhere"/; \
	built_for=$$($(DEBIAN_PYTHON) -c 'import sys; print("%d.%d" % sys.version_info[:2])'); \
	for py in $(PYTHON) $(DEBIAN_PYTHON); do \
		if [ "$$($$py -c 'import sys; print("%d.%d" % sys.version_info[:2])')" != "$$built_for" ]; then \
			echo "wheel-check: $$py is not Python $$built_for, which the wheel is built for: skipped"; continue; \
		fi; \
		venv=$(CURDIR)/$(WHEEL_BUILD)/venv-$$($$py -c 'import platform; print(platform.python_version())'); \
		$$py -m venv --system-site-packages $$venv; \
		$$venv/bin/pip install -q --no-index $(WHEEL_BUILD)/dist/*.whl; \
		(cd "$$elsewhere" && $$venv/bin/python smoke.py); \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(WHEEL_BUILD) $(VENV) _build_py3.*
	rm -f python/brevink_auth/_brevink_auth_core.*.so
