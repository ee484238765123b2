#!/usr/bin/env bash
# Long fuzz run (not CI): every target, in parallel, for at least
# FUZZ_LONG_RUNS inputs (10 million by default), over a working corpus that
# starts from the seeds and lives in the build folder. A finding is saved and
# the run goes on from there until the count is reached. Prints, per target,
# the inputs run, the time taken and the findings. Arguments: target names
# (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/targets.sh

runs=${FUZZ_LONG_RUNS:-10000000}
build=build-fuzz
out=$build/long
root=$(pwd)
max_restarts=20

fuzz_build "$build"
mkdir -p "$out"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TZ=${TZ:-:/etc/localtime}  # read the zone once, not for every timestamp

# One target until `runs` inputs have been run; a summary line in $out/$t.summary.
long_run() {
  local t=$1 done_runs=0 restarts=0 start=$SECONDS
  mkdir -p "$out/$t/corpus" "$out/$t/findings"
  : >"$out/$t.log"
  while [ "$done_runs" -lt "$runs" ] && [ "$restarts" -le "$max_restarts" ]; do
    local left=$((runs - done_runs)) jobs=${fuzz_long_jobs[$t]:-1}
    local args=(-max_len="${fuzz_max_len[$t]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                -artifact_prefix="$root/$out/$t/findings/" "$root/$out/$t/corpus" "$root/fuzz/corpus/$t")
    if [ "$jobs" -gt 1 ]; then
      # Each job runs its share; their logs land in the job folder.
      mkdir -p "$out/$t/jobs" && rm -f "$out/$t/jobs"/fuzz-*.log
      (cd "$out/$t/jobs" && "$root/$build/fuzz_$t" -runs=$(((left + jobs - 1) / jobs)) -jobs="$jobs" \
        -workers="$jobs" "${args[@]}" >/dev/null 2>&1) || restarts=$((restarts + 1))
      cat "$out/$t/jobs"/fuzz-*.log >>"$out/$t.log"
    else
      "$build/fuzz_$t" -runs="$left" "${args[@]}" >>"$out/$t.log" 2>&1 || restarts=$((restarts + 1))
    fi
    local n
    n=$(grep -aE '^stat::number_of_executed_units' "$out/$t.log" | awk '{s += $2} END {print s + 0}')
    done_runs=$((done_runs + n))
    # Keep the count per part, so a stop after a finding still adds up.
    sed -i 's/^stat::number_of_executed_units/counted::number_of_executed_units/' "$out/$t.log"
  done
  local findings
  findings=$(find "$out/$t/findings" -type f | wc -l)
  echo "fuzz_$t: $done_runs inputs in $((SECONDS - start)) s, findings: $findings" | tee "$out/$t.summary"
}

pids=()
for t in "${@:-${fuzz_targets[@]}}"; do
  long_run "$t" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

echo "== fuzz long run: $runs inputs per target =="
cat "$out"/*.summary
find "$out" -path '*/findings/*' -type f -printf '%p\n'
