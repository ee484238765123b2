#!/usr/bin/env bash
# Idle cost of the Windows program under wine, beside the Linux program's in
# the same run (a few minutes): the stripped exe of the Windows zip with 1 and
# 32 scales (ptys linked as the prefix's COM ports, connected, no telegrams;
# HTTP servers listening), the window shown and hidden in the tray, in a
# private wine prefix with a private Xvfb and tray host (trayer); the CPU of
# the program's process, of wineserver and of the prefix's other processes,
# and wake-ups per second per thread group; then the Linux program's 32
# scales hidden for the ratio. Run it pinned, e.g.
# `taskset -c 2-7 tools/idle_cost_wine.sh`.
# Usage: tools/idle_cost_wine.sh [windows build-dir, default build-windows] [linux build-dir, default build]
#                                [seconds per run, default 20] [idle_cost.py options]
set -euo pipefail
cd "$(dirname "$0")/.."
winbuild=${1:-build-windows}
build=${2:-build}
seconds=${3:-20}
shift $(( $# < 3 ? $# : 3 ))

source scripts/windows-stage.sh
[ -f "$winbuild/build.ninja" ] || windows_configure "$winbuild"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target pavron-kantar first_frame_probe >/dev/null
bash scripts/windows-zip.sh "$winbuild" >/dev/null

# The exe as shipped: read back out of the zip.
version=$(sed -n 's/.*kAppVersion = "\([^"]*\)".*/\1/p' src/common/version.hpp)
zip="$PWD/dist/pavron-kantar-$version-windows-x64.zip"
dir="$winbuild/idle-cost"
rm -rf "$dir"
mkdir -p "$dir/unzipped"
(cd "$dir/unzipped" && cmake -E tar xf "$zip")
exe=$(echo "$dir"/unzipped/*/pavron-kantar.exe)

windows_stage_env "$dir"
trap 'windows_stage_stop; windows_display_stop; rm -rf "$WINEPREFIX"' EXIT
windows_display_start "$dir"
windows_stage_prime
windows_desktop_keep "$dir"
# wine has no Segoe UI: Noto under its names, as the wine program test does.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
for pair in NotoSans-Regular:segoeui NotoSans-Bold:seguisb; do
  from=/usr/share/fonts/truetype/noto/${pair%%:*}.ttf
  if [ -f "$from" ]; then cp "$from" "$fonts/${pair##*:}.ttf"; fi
done

# windows_display_start started the Xvfb first.
python3 tools/idle_cost.py "$build/pavron-kantar" "$build/tests/app_frame/first_frame_probe" "$seconds" \
  --wine "$exe" --display "$DISPLAY" --xvfb-pid "${windows_display_pids[0]}" "$@"
