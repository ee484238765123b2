#!/usr/bin/env bash
# Builds the Windows zip: dist/pavron-kantar-<version>-windows-x64.zip with
# the stripped static program and the third-party licence notices, nothing
# else (no DLL: the program imports only Windows' own). Configures the
# Windows build folder first when it is not there yet:
#   bash scripts/windows-zip.sh [build folder, default build-windows]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}

if ! [ -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake >/dev/null
fi
cmake --build "$dir" --target pavron-kantar

version=$(sed -n 's/.*kAppVersion = "\([^"]*\)".*/\1/p' src/common/version.hpp)
[ -n "$version" ] || { echo "no version in src/common/version.hpp" >&2; exit 1; }
name=pavron-kantar-$version-windows-x64
stage="$dir/zip/$name"
rm -rf "$dir/zip"
mkdir -p "$stage/licenses" dist

x86_64-w64-mingw32-strip -o "$stage/pavron-kantar.exe" "$dir/pavron-kantar.exe"

# The notices of what is linked into the program: GLFW and Dear ImGui from
# the fetched sources, {fmt} and nlohmann-json, the mingw-w64 runtime with
# winpthreads, and GCC's runtime (libgcc, libstdc++) from Debian's packages.
notice() {  # source, name in the zip
  [ -s "$1" ] || { echo "notice missing: $1" >&2; exit 1; }
  cp "$1" "$stage/licenses/$2"
}
notice "$dir/gui-sources/glfw-3.3.8/LICENSE.md" GLFW.txt
notice "$dir/gui-sources/imgui-1.86/LICENSE.txt" Dear-ImGui.txt
notice /usr/share/doc/libfmt-dev/copyright fmt.txt
notice /usr/share/doc/nlohmann-json3-dev/copyright nlohmann-json.txt
notice /usr/share/doc/mingw-w64-x86-64-dev/copyright mingw-w64-runtime-and-winpthreads.txt
notice /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright gcc-runtime-libgcc-libstdc++.txt

# Only Windows' own DLLs: a missing -static would show as a MinGW DLL here.
imports=$(x86_64-w64-mingw32-objdump -p "$stage/pavron-kantar.exe" | sed -n 's/^\s*DLL Name: //p')
system_dlls='^(kernel32|user32|gdi32|shell32|advapi32|ole32|oleaut32|uuid|msvcrt|opengl32|ws2_32|iphlpapi|setupapi|d3d12|dxgi|d3dcompiler_47|dwmapi|imm32|comdlg32|shlwapi|version|winmm|api-ms-win-[a-z0-9-]+)\.dll$'
for dll in $imports; do
  if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -qE "$system_dlls"; then
    echo "pavron-kantar.exe imports $dll, which Windows does not have" >&2
    exit 1
  fi
done

# Terminal-Server aware (IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE),
# read from the PE optional header of the program in the zip.
characteristics=$(x86_64-w64-mingw32-objdump -p "$stage/pavron-kantar.exe" | sed -n 's/^DllCharacteristics\s*//p')
if [ -z "$characteristics" ] || (( (16#$characteristics & 0x8000) == 0 )); then
  echo "pavron-kantar.exe is not Terminal-Server aware (DllCharacteristics ${characteristics:-missing})" >&2
  exit 1
fi

zip="$PWD/dist/$name.zip"
rm -f "$zip"
(cd "$dir/zip" && cmake -E tar cf "$zip" --format=zip "$name")
# Exactly the program and the notices, read back from the zip.
expected="$name/ $name/licenses/ $name/pavron-kantar.exe $(cd "$stage" && ls licenses/* | sed "s|^|$name/|" | tr '\n' ' ')"
listed=$(cmake -E tar tf "$zip" | sed 's|/$|/|' | sort | tr '\n' ' ')
if [ "$listed" != "$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')" ]; then
  echo "the zip holds: $listed" >&2
  exit 1
fi
echo "$zip: $(du -k "$zip" | cut -f1) KiB, $(echo $listed | wc -w) entries; imports: $(echo $imports)"
