#!/usr/bin/env bash
# Idle cost and start-up time of the program in one run (a few minutes):
# 1 and 32 scales with serial workers on ptys and HTTP servers running, the
# window shown and hidden in the tray (trayer under a private Xvfb); CPU per
# thread group, context switches, private memory, and exec -> first painted
# frame (median of 5). Run it pinned, e.g. `taskset -c 2-7 tools/idle_cost.sh`.
# Usage: tools/idle_cost.sh [build-dir] [seconds per run, default 20] [idle_cost.py options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-20}
shift $(( $# < 2 ? $# : 2 ))

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target pavron-kantar first_frame_probe >/dev/null
exec python3 tools/idle_cost.py "$build/pavron-kantar" "$build/tests/app_frame/first_frame_probe" "$seconds" "$@"
