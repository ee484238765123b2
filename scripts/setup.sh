#!/usr/bin/env bash
# Installs the Debian packages this project builds and tests with.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache lld
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libfmt-dev libicu-dev tzdata
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libvulkan-dev mesa-vulkan-drivers
  libgtk-3-dev libx11-dev libxft-dev xvfb xauth trayer openbox xdotool xdg-utils fonts-dejavu-core fonts-noto-core
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev
  # The Windows build and its tests: mingw-w64 with posix threads, and wine
  # (wine64 only recommends the `wine` commands); GoogleTest built from its
  # Debian sources. python3 asks X who owns the tray for the wine stage.
  g++-mingw-w64-x86-64-posix wine64 wine googletest python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
