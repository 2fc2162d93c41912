#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then builds the tests that
# run threads against each other (CTest label "tsan") once more with
# ThreadSanitizer (clang) and runs them there. Re-uses build-tests/ and
# build-tsan/. VT_SKIP_TSAN=1 leaves the second build out. Every fuzz target
# is replayed over its seeds by the suite itself (CTest label "fuzz-smoke");
# a libFuzzer run of them (scripts/fuzz.sh: clang, build-fuzz/, about 25
# minutes of compiling first) follows only when VT_FUZZ_SECONDS is set, for
# that many seconds per target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-tests"
jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_SANITIZE=ON
cmake --build "$build" -j "$jobs"
cd "$build"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/support/lsan.supp} \
  ctest --output-on-failure -j "$jobs" --timeout 900

# ThreadSanitizer: clang's, since gcc's does not run under the umockdev
# preload of the emulated USB bus.
if [ "${VT_SKIP_TSAN:-0}" != 1 ]; then
  tsan="$root/build-tsan"
  CC=clang CXX=clang++ cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVT_TSAN=ON -DVT_BUILD_BENCHMARKS=OFF
  cmake --build "$tsan" -j "$jobs" --target vt_tsan_tests
  cd "$tsan"
  TSAN_OPTIONS=${TSAN_OPTIONS:-ignore_noninstrumented_modules=1 halt_on_error=1} \
    ctest -L tsan --output-on-failure -j "$jobs" --timeout 900
fi

# The decoders of outside bytes under libFuzzer, on request only.
if [ -n "${VT_FUZZ_SECONDS:-}" ]; then
  VT_FUZZ_JOBS=$jobs "$root/scripts/fuzz.sh" "$VT_FUZZ_SECONDS"
fi
