#!/usr/bin/env bash
# Builds the soak and fault drivers (own build folder, the program's g++
# build) and runs them one after the other on 127.0.0.1, each printing its
# figures. Not part of CI. Arguments: driver names (default: all), e.g.
#   bash tools/soak/run.sh soak_settings_faults soak_serial_replug
# SOAK_HTTP_SECONDS shortens the 10-minute HTTP run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-soak
cmake -S tools/soak -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
drivers=("${@:-soak_settings_faults soak_serial_replug soak_slow_clients soak_http}")
read -r -a drivers <<<"${drivers[*]}"
cmake --build "$build" --target "${drivers[@]}" >/dev/null

status=0
for d in "${drivers[@]}"; do
  echo "== $d =="
  case $d in
    soak_http) args=(32 "${SOAK_HTTP_SECONDS:-600}") ;;
    soak_slow_clients) args=(16 3) ;;
    soak_serial_replug) args=(100) ;;
    *) args=() ;;
  esac
  "$build/$d" "${args[@]}" || status=1
done
exit $status
