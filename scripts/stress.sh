#!/usr/bin/env bash
# Runs every stage's CTest selection of the test command again and again while
# the machine is loaded: two busy loops per core beside the tests, so that a
# test which depends on how fast the machine is today shows itself. Uses the
# build folders scripts/test.sh left (build-asan, build-tsan, build,
# build-windows); a missing one is skipped with a note.
#
#   bash scripts/stress.sh [runs, default 5] [stage ...]
#
# Stages: asan tsan normal windows (all by default). Each test must pass `runs`
# times in a row (ctest --repeat until-fail). KANTAR_STRESS_LOAD sets the
# number of busy loops (default twice the cores this script may use), so
# `taskset -c 2-7 bash scripts/stress.sh` loads and tests cores 2-7 only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=${1:-5}
shift || true
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan normal windows)
jobs=$(nproc)
load=${KANTAR_STRESS_LOAD:-$((2 * jobs))}

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

busy=()
stop_load() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
start_load() {
  local i
  for ((i = 0; i < load; i++)); do
    (while :; do :; done) &
    busy+=($!)
  done
}

results=()
stage_runner=()  # what a stage's CTest runs under
run_stage() {  # label, build dir, ctest selection...
  local label=$1 dir=$2 t0=$SECONDS status=passed
  shift 2
  if ! [ -f "$dir/CTestTestfile.cmake" ]; then
    results+=("$(printf '%-8s %s' "$label" "skipped: $dir is not built (run scripts/test.sh first)")")
    return 0
  fi
  echo "== $label: $runs runs of each test, $load busy loops beside $jobs jobs =="
  "${stage_runner[@]}" bash scripts/ctest-explained.sh "$dir" -j"$jobs" --repeat until-fail:"$runs" --output-on-failure "$@" || status=FAILED
  local s=$((SECONDS - t0))
  results+=("$(printf '%-8s %s in %d:%02d' "$label" "$status" $((s / 60)) $((s % 60)))")
}

trap 'stop_load; declare -F windows_stage_stop >/dev/null && { windows_stage_stop; windows_display_stop; }' EXIT
start_load
for stage in "${stages[@]}"; do
  case $stage in
    asan) run_stage asan build-asan -LE wallclock ;;
    tsan) run_stage tsan build-tsan -L threads -LE wallclock ;;
    normal) run_stage normal build ;;
    windows)
      if [ -f build-windows/CTestTestfile.cmake ]; then
        # The Windows stage's own display, tray host and prefix.
        source scripts/windows-stage.sh
        windows_stage_env build-windows
        windows_display_start build-windows
        windows_dpi_display_start build-windows
        windows_stage_prime
        windows_desktop_keep build-windows
      fi
      stage_runner=(windows_fixed_layout)
      run_stage windows build-windows
      stage_runner=()
      if declare -F windows_stage_stop >/dev/null; then
        windows_stage_stop
        windows_display_stop
      fi
      ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
done
stop_load
printf '%s\n' "${results[@]}"
! printf '%s\n' "${results[@]}" | grep -q FAILED
