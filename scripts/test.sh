#!/usr/bin/env bash
# Sets up, builds and runs every test: under ASan+UBSan, the threaded suites
# under TSan, a short run of every fuzz target, the wall-clock suites in the
# normal build (with the program and the benchmarks), then the Windows
# build's suites under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
root=$(pwd)
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# Every stage, the fuzz build included, treats a warning as an error.
export KANTAR_WERROR=ON
configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKANTAR_WERROR=ON "$@" >/dev/null
}

# Every step is timed; the table at the end has the figures the README quotes.
table=()
step() {  # label, command...
  local label=$1 t0=$SECONDS; shift
  echo "-- $(date -u +%T) $label"
  "$@"
  local s=$((SECONDS - t0))
  table+=("$(printf '%-22s %3d:%02d' "$label" $((s / 60)) $((s % 60)))")
}
count() {  # build dir, ctest label options...
  local dir=$1; shift
  echo "$dir: $(ctest --test-dir "$dir" -N "$@" | grep -cE '^ +Test +#') tests"
}

echo "== ASan + UBSan =="
step "asan configure" configure build-asan -DKANTAR_SANITIZE=address
step "asan build" cmake --build build-asan --target all_tests
count build-asan -LE wallclock
step "asan tests" bash scripts/ctest-explained.sh build-asan -j"$jobs" -LE wallclock --output-on-failure

if [ -n "$(ctest --test-dir build-asan -N -L threads | grep -E '^ +Test +#' || true)" ]; then
  echo "== TSan =="
  step "tsan configure" configure build-tsan -DKANTAR_SANITIZE=thread
  step "tsan build" cmake --build build-tsan --target thread_tests
  count build-tsan -L threads -LE wallclock
  step "tsan tests" bash scripts/ctest-explained.sh build-tsan -j"$jobs" -L threads -LE wallclock --output-on-failure
fi

echo "== fuzz smoke =="
step "fuzz build and runs" bash scripts/fuzz-smoke.sh

echo "== normal build =="
# The other suites ran in the ASan+UBSan stage and run again under wine.
step "normal configure" configure build -DKANTAR_SUITES=wallclock
step "normal build" cmake --build build
count build
step "normal tests" bash scripts/ctest-explained.sh build -j"$jobs" --output-on-failure

echo "== Windows build under wine =="
source scripts/windows-stage.sh
windows_stage build-windows "$jobs"

echo "== times (min:s) =="
printf '%s\n' "${table[@]}"
printf '%-22s %3d:%02d\n' "total" $((SECONDS / 60)) $((SECONDS % 60))
