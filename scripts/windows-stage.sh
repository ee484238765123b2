#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds the Windows core with
# mingw-w64 into build-windows and runs its suites under wine, in a private
# wine prefix made once per run inside that folder. Sourced by scripts/test.sh
# (for its `step` timing); `bash scripts/windows-stage.sh` runs it alone.
# The suites get a private Xvfb with a tray host (DISPLAY), and the stage
# builds the Windows zip (scripts/windows-zip.sh).
# Suites join by being in the Windows build (tests/CMakeLists.txt lists its
# folders): nothing to add here.

windows_stage_env() {  # build dir
  export WINEPREFIX="$(cd "$1" && pwd)/wineprefix"
  export WINEDEBUG=-all WINEARCH=win64
  # No .NET/HTML installers on a new prefix; a crash ends the process instead
  # of starting the debugger (which would wait forever).
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  export KANTAR_WINE_TURKISH_PREFIX="$WINEPREFIX-turkish"
  export KANTAR_WINE_DPI_PREFIX="$WINEPREFIX-dpi144"
}

# wine's loader maps fixed Windows addresses (the shared user data at
# 0x7ffe0000) into a process whose own mappings Linux places at random, and
# about one start in a thousand on a loaded machine finds one taken and ends
# at once with exit code 1 ("failed to map the shared user data", shown only
# with wine's err channel). Without address randomisation every start gets
# the same layout. Every wine process of the stage is started under this,
# the suites' own children too (the setting is inherited).
# Where the system refuses the setting (a container's seccomp may), plainly.
windows_fixed_layout() {
  if setarch "$(uname -m)" -R true 2>/dev/null; then setarch "$(uname -m)" -R "$@"; else "$@"; fi
}

# A new prefix and a running wine server, started with its output elsewhere:
# the first wine process hands its stdout/stderr to the services it starts,
# and a runner reading that pipe (ctest, test discovery) would wait for EOF.
# The second prefix, for a user named Uğur, and the third, at 144 dpi, are
# made meanwhile.
windows_stage_prime() {
  windows_stage_stop
  local pids=() pid status=0
  windows_turkish_prefix_prime & pids+=($!)
  windows_dpi_prefix_prime & pids+=($!)
  windows_main_prefix_prime & pids+=($!)
  # All are waited for whatever the first gives, so a failed stage leaves no
  # priming behind that starts a server after the stage has stopped them.
  for pid in "${pids[@]}"; do
    wait "$pid" || { local failed=$?; [ "$status" -ne 0 ] || status=$failed; }
  done
  return "$status"
}

# A new prefix at $WINEPREFIX with a running wine server. The server wineboot
# started lingers a few seconds and is not persistent: let it end, then start
# one that stays until windows_stage_stop.
windows_prefix_new() {
  rm -rf "$WINEPREFIX"
  windows_fixed_layout wineboot -i >/dev/null 2>&1 </dev/null
  wineserver -w
  wineserver -p >/dev/null 2>&1 </dev/null
  windows_fixed_layout wineboot >/dev/null 2>&1 </dev/null
}

windows_main_prefix_prime() {
  (
    set -e
    windows_prefix_new
    # A new prefix says Windows 7; the suites read the version key of Windows 10.
    windows_fixed_layout wine winecfg -v win10 >/dev/null 2>&1 </dev/null
  )
}

# A prefix whose user, and so whose profile folder, is named Uğur
# (C:\users\Uğur, APPDATA below it), as many users' PCs have it; the program
# suite runs one test in it (KANTAR_WINE_TURKISH_PREFIX). Its own persistent
# server, like the first prefix.
windows_turkish_prefix_dir() { echo "$WINEPREFIX-turkish"; }
windows_turkish_prefix_prime() {
  (
    set -e
    export WINEPREFIX="$(windows_turkish_prefix_dir)" USER=Uğur LOGNAME=Uğur LC_ALL=C.UTF-8
    windows_prefix_new
    # wine links the Desktop to the Unix home; a Windows user has a folder of
    # their own there, which the test unpacks the program into.
    local desktop="$WINEPREFIX/drive_c/users/Uğur/Desktop"
    if [ -L "$desktop" ]; then rm "$desktop" && mkdir "$desktop"; fi
  )
}

# A prefix whose display is set to 144 dpi (150 %, as many laptops run), on
# a display of its own that the window fits at that scale; the program suite
# runs one test in it (KANTAR_WINE_DPI_PREFIX on KANTAR_WINE_DPI_DISPLAY), so
# no other suite sees the changed dpi. Its own persistent server.
windows_dpi_prefix_dir() { echo "$WINEPREFIX-dpi144"; }
windows_dpi_prefix_prime() {
  (
    set -e
    export WINEPREFIX="$(windows_dpi_prefix_dir)" DISPLAY="$KANTAR_WINE_DPI_DISPLAY"
    windows_prefix_new
    # wine 8 takes the display's dpi from HKCC; the Control Panel value is
    # the one Windows' own display setting writes.
    windows_fixed_layout wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 </dev/null
    windows_fixed_layout wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 </dev/null
  )
}

# Ends this prefix's wine server (and with it every process of the prefix);
# other prefixes on the machine are not touched.
windows_stage_stop() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  local prefix
  for prefix in "$WINEPREFIX" "$(windows_turkish_prefix_dir)" "$(windows_dpi_prefix_dir)"; do
    if [ -d "$prefix" ]; then WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; fi
  done
}

# A private X display for the suites that open windows, with a tray host:
# Xvfb picks a free display number itself (-displayfd), trayer docks the
# icons wine's explorer puts in the XEmbed tray. Started before the prefix,
# so that explorer connects to it; DISPLAY is exported for the suites.
windows_display_pids=()
windows_display_start() {  # build dir
  local dir fd_file
  dir=$(cd "$1" && pwd)
  fd_file="$dir/xvfb-display"
  rm -f "$fd_file"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >"$dir/xvfb.log" 2>&1 </dev/null &
  windows_display_pids+=($!)
  local i
  for i in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  if ! [ -s "$fd_file" ]; then
    echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$fd_file")"
  # A panel of a fixed width: with one that shrank as one program's icon
  # left and grew as the next one's came, wine's explorer at times never
  # painted the new icon nor passed its clicks on (wine hit-tests a docked
  # icon through its own record of the panel's geometry).
  trayer --edge top --align left --widthtype pixel --width 96 --height 32 --iconspacing 4 \
    >"$dir/trayer.log" 2>&1 </dev/null &
  windows_display_pids+=($!)
  for i in $(seq 200); do
    windows_tray_owned && return 0
    sleep 0.1
  done
  echo "trayer took no tray selection: $(cat "$dir/trayer.log")" >&2
  return 1
}

# The 144-dpi prefix's display: 1470 x 1080 (980 x 720 at 150 %) does not
# fit the first one, and wine keeps a new window within the screen.
windows_dpi_display_start() {  # build dir
  local dir fd_file
  dir=$(cd "$1" && pwd)
  fd_file="$dir/xvfb-dpi-display"
  rm -f "$fd_file"
  Xvfb -displayfd 3 -screen 0 2048x1536x24 -nolisten tcp 3>"$fd_file" >"$dir/xvfb-dpi.log" 2>&1 </dev/null &
  windows_display_pids+=($!)
  local i
  for i in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  if ! [ -s "$fd_file" ]; then
    echo "Xvfb did not start: $(cat "$dir/xvfb-dpi.log")" >&2
    return 1
  fi
  export KANTAR_WINE_DPI_DISPLAY=":$(head -n 1 "$fd_file")"
}

# Whether a client owns the tray selection of DISPLAY's default screen.
windows_tray_owned() {
  python3 - <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultScreen.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
name = b"_NET_SYSTEM_TRAY_S%d" % x.XDefaultScreen(d)
owner = x.XGetSelectionOwner(d, x.XInternAtom(d, name, 0))
x.XCloseDisplay(d)
sys.exit(0 if owner else 1)
PY
}

# wine's desktop process (explorer) ends a few seconds after its last client,
# and the suite that next opens a window starts it again with that suite's
# output pipe, which the runner then waits on until it times out; and a
# program that opens its window while the desktop of the last one is ending
# gets no window at all (GLFW: "Failed to create helper window"). An idle
# wine client (cmd reading a FIFO that never ends) keeps each prefix's
# desktop, started by the priming with its output elsewhere, for the whole
# stage, as Windows always has one.
windows_desktop_keep() {  # build dir
  local dir
  dir="$(cd "$1" && pwd)"
  windows_desktop_keep_one "$dir/desktop-keeper"
  windows_desktop_keep_one "$dir/desktop-keeper-turkish" WINEPREFIX="$(windows_turkish_prefix_dir)" \
    USER=Uğur LOGNAME=Uğur LC_ALL=C.UTF-8
  windows_desktop_keep_one "$dir/desktop-keeper-dpi" WINEPREFIX="$(windows_dpi_prefix_dir)" \
    DISPLAY="$KANTAR_WINE_DPI_DISPLAY"
}

windows_desktop_keep_one() {  # fifo path, environment of the prefix (VAR=value...)
  local fifo=$1
  shift
  rm -f "$fifo"
  mkfifo "$fifo"
  windows_fixed_layout env "$@" wine cmd.exe <"$fifo" >/dev/null 2>&1 &
  windows_display_pids+=($!)
  sleep 1000000 >"$fifo" 2>/dev/null </dev/null &
  windows_display_pids+=($!)
}

# Ends the tray host and the display this stage started, by their ids.
windows_display_stop() {
  local pid
  for pid in "${windows_display_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  windows_display_pids=()
}

# Warnings are errors where the test command asks for it (KANTAR_WERROR=ON).
windows_configure() {  # build dir
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKANTAR_WERROR="${KANTAR_WERROR:-OFF}" \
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
  windows_step "windows zip" bash scripts/windows-zip.sh "$dir"
  windows_stage_env "$dir"
  trap 'windows_stage_stop; windows_display_stop' EXIT
  windows_step "windows display" windows_display_start "$dir"
  windows_step "windows dpi display" windows_dpi_display_start "$dir"
  windows_step "windows wine prefix" windows_stage_prime
  windows_desktop_keep "$dir"
  echo "$dir: $(ctest --test-dir "$dir" -N | grep -cE '^ +Test +#') tests (under wine, DISPLAY=$DISPLAY)"
  windows_step "windows tests" windows_fixed_layout bash scripts/ctest-explained.sh "$dir" -j"$jobs" --output-on-failure
  windows_stage_stop
  windows_display_stop
  trap - EXIT
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  cd "$(dirname "$0")/.."
  windows_stage build-windows "$(nproc)"
fi
