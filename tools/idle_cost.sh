#!/usr/bin/env bash
# Idle cost of the window: runs the main window with a sample page under a
# private Xvfb for N seconds (default 30) with nothing changing, then prints
# frames per second and the CPU share of one core, for the program and for
# the X server. Usage: tools/idle_cost.sh [build-dir] [seconds] [hidden]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-30}
mode=${3:-shown}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target frame_idle_demo >/dev/null
demo="$build/tests/app_frame/frame_idle_demo"

tmp=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
# -displayfd: the server picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  grep -q . "$tmp/display" 2>/dev/null && break
  sleep 0.1
done
display=":$(head -n1 "$tmp/display")"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
x_before=$(ticks "$xvfb_pid")
start=$(date +%s.%N)
result=$(DISPLAY=$display APPDATA="$tmp" "$demo" "$seconds" "$mode")
end=$(date +%s.%N)
x_after=$(ticks "$xvfb_pid")

echo "window ($mode):  $result"
awk -v b="$x_before" -v a="$x_after" -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN { cpu = (a - b) / hz; printf "Xvfb:    cpu_seconds=%.2f cpu_share=%.1f%% over %.1f s\n", cpu, 100 * cpu / (e - s), e - s }'
