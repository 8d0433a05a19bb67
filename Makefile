# Entry points. Every target installs what is missing first (a fast no-op
# when all is present), so they work on a fresh Debian 12 machine.
PYTHON     ?= /usr/bin/python3
BUILD_DIR  ?= build
BUILD_TYPE ?= Release
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

export PYTHONPATH := $(CURDIR)/$(BUILD_DIR)/python$(if $(PYTHONPATH),:$(PYTHONPATH))
export PYTHONDONTWRITEBYTECODE := 1
# ccache keys on paths relative to the checkout, so a fresh clone elsewhere
# reuses what an earlier build of the same sources compiled.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: all deps configure build release test test-core test-python demo bench tsan asan fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DPython3_EXECUTABLE=$(PYTHON) $(CMAKE_ARGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The shipped module: no test-only probes or hooks, in a build directory of its own.
release: deps
	$(MAKE) BUILD_DIR=build-release CMAKE_ARGS="-DVANTOREL_TEST_HOOKS=OFF $(CMAKE_ARGS)" build

test-core: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-python: build
	$(PYTHON) -m pytest -q -n auto tests/python

test: test-core test-python

demo: build
	$(PYTHON) examples/demo.py

bench: build
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/intern.py
	$(PYTHON) bench/import_time.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/jit.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/simplify.py
	$(BUILD_DIR)/bench/bench_simplify_par
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/poly.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/cancel.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/solve.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/homotopy.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/pell.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/linalg.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/lu.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/charpoly.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/lll.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/oneshot.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/groebner.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/f5.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/param_groebner.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/zeilberger.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/stop_latency.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/qzeil.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/telescoping.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/limit.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/asymptotics.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/rec_asymptotics.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/eigen.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/eigen_cubic.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/diff.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/lean_text.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/lean_certs.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/series.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/puiseux.py
	$(PYTHON) bench/eval.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/integer_tools.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/nt_factor.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/integrate.py
	$(PYTHON) bench/ratint.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/real_roots.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/definite.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/vector.py
	$(PYTHON) bench/norman.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/risch_exp.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/risch_log.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/tower_radical.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/transforms.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/normal_forms.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/bounds.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/verified_sign.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/verified_integral.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/taylor_rules.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/qfield.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/sat.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/cad.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/sums.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/modular.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/ode_gate.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/dsolve1.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/dsolve.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/dsolve_orders.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/sos_dd.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/sos_psd.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/algebraic_sqrt.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/jacobian.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/euler.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/genus1.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/elliptic.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/exp_algebraic.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/rk.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/gensubst.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/export.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/prob_moments.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/prob_info.py
	BUILD_DIR=$(BUILD_DIR) $(PYTHON) bench/prob_expect.py

# The core's tests under ThreadSanitizer, in a build directory of their own.
tsan: deps
	$(MAKE) BUILD_DIR=build-tsan BUILD_TYPE=RelWithDebInfo CMAKE_ARGS=-DVANTOREL_TSAN=ON build
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The C++ and Python tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build directory of their own. The interpreter is not instrumented, so
# the sanitizer runtimes are preloaded for pytest; leaks are not reported
# (the interpreter keeps its own objects to the end). pytest captures the
# output of a test, which is lost when a sanitizer aborts the process: the
# reports go to files, printed when the run fails.
ASAN_RT = $(shell $(CXX) -print-file-name=libasan.so)
UBSAN_RT = $(shell $(CXX) -print-file-name=libubsan.so)
asan: deps
	$(MAKE) BUILD_DIR=build-asan BUILD_TYPE=RelWithDebInfo CMAKE_ARGS=-DVANTOREL_ASAN=ON build
	cd build-asan && ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)
	rm -f build-asan/sanitizer-report.*
	ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0:allocator_may_return_null=1:log_path=$(CURDIR)/build-asan/sanitizer-report \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(CURDIR)/build-asan/sanitizer-report \
	  LD_PRELOAD="$(ASAN_RT) $(UBSAN_RT)" PYTHONPATH=$(CURDIR)/build-asan/python \
	  $(PYTHON) -m pytest -q -p no:cacheprovider tests/python \
	  || { cat build-asan/sanitizer-report.* 2>/dev/null; exit 1; }

# The pool-file reader under libFuzzer with ASan and UBSan, built by clang in a
# build directory of its own, seeded with valid files. FUZZ_SECONDS=0 only builds.
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 120
fuzz: deps
	@bash fuzz/install-deps.sh
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++-19 -DVANTOREL_FUZZ=ON -DPython3_EXECUTABLE=$(PYTHON)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_poolfile fuzz_poolfile_seeds
	mkdir -p $(FUZZ_DIR)/corpus/poolfile $(FUZZ_DIR)/artifacts
	$(FUZZ_DIR)/fuzz/fuzz_poolfile_seeds $(FUZZ_DIR)/corpus/poolfile
	if [ "$(FUZZ_SECONDS)" != 0 ]; then \
	  $(FUZZ_DIR)/fuzz/fuzz_poolfile -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	    -dict=fuzz/poolfile.dict -artifact_prefix=$(FUZZ_DIR)/artifacts/ \
	    $(FUZZ_DIR)/corpus/poolfile; fi

clean:
	rm -rf $(BUILD_DIR) build-tsan build-asan $(FUZZ_DIR)
