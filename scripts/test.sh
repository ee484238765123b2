#!/usr/bin/env bash
# Sets up, builds and runs every test: under ASan+UBSan, the threaded suites
# under TSan, a short run of every fuzz target, then the whole suite (with the
# wall-clock tests) in the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
root=$(pwd)
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

echo "== ASan + UBSan =="
configure build-asan -DKANTAR_SANITIZE=address
cmake --build build-asan --target all_tests
ctest --test-dir build-asan -j"$jobs" -LE wallclock --output-on-failure

if [ -n "$(ctest --test-dir build-asan -N -L threads | grep -E '^ +Test +#' || true)" ]; then
  echo "== TSan =="
  configure build-tsan -DKANTAR_SANITIZE=thread
  cmake --build build-tsan --target thread_tests
  ctest --test-dir build-tsan -j"$jobs" -L threads -LE wallclock --output-on-failure
fi

echo "== fuzz smoke =="
bash scripts/fuzz-smoke.sh

echo "== normal build =="
configure build
cmake --build build
ctest --test-dir build -j"$jobs" --output-on-failure
