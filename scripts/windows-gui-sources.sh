#!/usr/bin/env bash
# Fetches the sources of the Windows build's GUI libraries, GLFW 3.3.8 and
# Dear ImGui 1.86, from Debian's source packages into <folder> (the Windows
# build folder's gui-sources), unless they are there already:
#   bash scripts/windows-gui-sources.sh build-windows/gui-sources
# apt-get reads a private source list and lists folder, so the machine's apt
# configuration is left as it is; apt checks the files against Debian's
# signed indexes. The orig tarballs are enough: Debian's patches touch only
# docs and packaging.
set -euo pipefail

dest=${1:?usage: windows-gui-sources.sh <folder>}
glfw_version=3.3.8
imgui_version=1.86
if [ -f "$dest/glfw-$glfw_version/CMakeLists.txt" ] && [ -f "$dest/imgui-$imgui_version/imgui.cpp" ]; then
  exit 0
fi

mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
work=$(mktemp -d "$dest/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One suite per line: two suites on one line read as a component and are skipped.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main"
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main"
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
} >"$work/sources.list"
mkdir -p "$work/lists/partial" "$work/download"
apt_private=(-q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=-
  -o "Dir::State::Lists=$work/lists")
# apt drops its rights to _apt for downloads when it runs as root.
if [ "$(id -u)" -eq 0 ]; then chown -R _apt "$work"; fi
apt-get "${apt_private[@]}" update >/dev/null
(cd "$work/download" &&
  apt-get "${apt_private[@]}" source --download-only "glfw3=$glfw_version-1" "imgui=$imgui_version+ds-1" >/dev/null)

rm -rf "$dest/glfw-$glfw_version" "$dest/imgui-$imgui_version"
tar xzf "$work/download/glfw3_$glfw_version.orig.tar.gz" -C "$dest"
tar xJf "$work/download/imgui_$imgui_version+ds.orig.tar.xz" -C "$dest"
echo "GUI library sources in $dest: glfw-$glfw_version, imgui-$imgui_version"
