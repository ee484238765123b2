#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds the Windows core with
# mingw-w64 into build-windows and runs its suites under wine, in a private
# wine prefix made once per run inside that folder. Sourced by scripts/test.sh
# (for its `step` timing); `bash scripts/windows-stage.sh` runs it alone.
# Suites join by being in the Windows build: nothing to add here.

windows_stage_env() {  # build dir
  export WINEPREFIX="$(cd "$1" && pwd)/wineprefix"
  export WINEDEBUG=-all WINEARCH=win64
  # No .NET/HTML installers on a new prefix; a crash ends the process instead
  # of starting the debugger (which would wait forever).
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
}

# A new prefix and a running wine server, started with its output elsewhere:
# the first wine process hands its stdout/stderr to the services it starts,
# and a runner reading that pipe (ctest, test discovery) would wait for EOF.
windows_stage_prime() {
  windows_stage_stop
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 </dev/null
  # The server wineboot started lingers a few seconds and is not persistent:
  # let it end, then start one that stays until windows_stage_stop.
  wineserver -w
  wineserver -p >/dev/null 2>&1 </dev/null
  wineboot >/dev/null 2>&1 </dev/null
  # A new prefix says Windows 7; the suites read the version key of Windows 10.
  wine winecfg -v win10 >/dev/null 2>&1 </dev/null
}

# Ends this prefix's wine server (and with it every process of the prefix);
# other prefixes on the machine are not touched.
windows_stage_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
}

windows_configure() {  # build dir
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake >/dev/null
}

# Timed by the test command's `step` when it runs there.
windows_step() {  # label, command...
  if declare -F step >/dev/null; then step "$@"; else shift; "$@"; fi
}

windows_stage() {  # build dir, ctest -j
  local dir=$1 jobs=$2
  windows_step "windows configure" windows_configure "$dir"
  windows_step "windows build" cmake --build "$dir" --target all_tests
  windows_stage_env "$dir"
  trap windows_stage_stop EXIT
  windows_step "windows wine prefix" windows_stage_prime
  echo "$dir: $(ctest --test-dir "$dir" -N | grep -cE '^ +Test +#') tests (under wine)"
  windows_step "windows tests" ctest --test-dir "$dir" -j"$jobs" --output-on-failure
  windows_stage_stop
  trap - EXIT
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  cd "$(dirname "$0")/.."
  windows_stage build-windows "$(nproc)"
fi
