# The fuzz targets and their input size limits; sourced by the fuzz scripts.
# shellcheck shell=bash
declare -A fuzz_max_len=(
  [config]=8192            # a settings file may be 64 KiB; deep nesting fits in far less
  [catalog]=8192
  [http_request]=12000     # past the 8,192-byte request limit
  [probe_response]=9000    # past the 8,192-byte response limit
  [packets]=5000           # past the 4,096-byte frame limit
  [graphics_report]=8192
)
# Parallel workers of the long run; the slow packet target shares its count among them.
declare -A fuzz_long_jobs=([packets]=6)
fuzz_targets=(config catalog http_request probe_response packets graphics_report)

# Configures and builds the targets with clang-16 into $1 (warnings are errors
# when KANTAR_WERROR=ON, as scripts/test.sh sets it).
fuzz_build() {
  local dir=$1
  CXX=clang++-16 cmake -S fuzz -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKANTAR_WERROR="${KANTAR_WERROR:-OFF}" >/dev/null
  # Quiet when it builds; the whole output when it does not.
  local log
  log=$(mktemp)
  if ! cmake --build "$dir" -- -j"$(nproc)" >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
