#!/usr/bin/env bash
# HTTP load on the program beside nginx (1 worker, fixed answer) in one run:
# one request per connection at 1, 8 and 32 clients, wrk 5 s per point, three
# runs each (about two minutes). Needs wrk, nginx, Xvfb, trayer, xdotool and
# python3.
# Usage: tools/http_load.sh [build-dir] [http_load.py options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift $(( $# < 1 ? $# : 1 ))

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target pavron-kantar >/dev/null
exec python3 tools/http_load.py "$build/pavron-kantar" "$@"
