#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-16, libc++, ASan+UBSan) and runs each one
# over its seed corpus for a fixed, small number of inputs. Fails on the first
# crash, sanitizer report or broken property. Seeds in fuzz/corpus are never
# written; new inputs go to a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/targets.sh

runs=${FUZZ_SMOKE_RUNS:-30000}
build=build-fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== fuzz smoke: build =="
fuzz_build "$build"
echo "-- $(date -u +%T) fuzz smoke: runs"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TZ=${TZ:-:/etc/localtime}  # read the zone once, not for every timestamp
for t in "${fuzz_targets[@]}"; do
  mkdir -p "$work/$t"
  if ! "$build/fuzz_$t" -runs="$runs" -max_len="${fuzz_max_len[$t]}" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/" "$work/$t" "fuzz/corpus/$t" >"$work/$t.log" 2>&1; then
    echo "fuzz_$t FAILED:"
    tail -40 "$work/$t.log"
    for a in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$a" ] && { echo "input ($a):"; od -c "$a" | head -20; }
    done
    exit 1
  fi
  echo "fuzz_$t: $(grep -E '^Done' "$work/$t.log")"
done
