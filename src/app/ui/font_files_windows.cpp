// "Segoe UI" and "Segoe UI Semibold" from the Windows font folder; the
// semibold family falls back to "Segoe UI", the monospace family is the
// toolkit's own font.
#include "app/ui/font_files.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace kantar {
namespace {

constexpr const char* kSegoeUi = "segoeui.ttf";
constexpr const char* kSegoeUiSemibold = "seguisb.ttf";

constexpr const char* kProportional[] = {kSegoeUi};
constexpr const char* kSemibold[] = {kSegoeUiSemibold, kSegoeUi};
// The large weight digits: Segoe UI's figures are all one width, and the
// toolkit's bitmap font would be blurred at 72 px.
constexpr const char* kWeightDigits[] = {kSegoeUi};

// The Windows folder as the system reports it (not always C:\Windows).
std::filesystem::path windows_dir_fonts() {
    std::wstring dir(MAX_PATH, L'\0');
    UINT n = GetWindowsDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    if (n > dir.size()) {
        dir.resize(n);
        n = GetWindowsDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    }
    // No folder: no font file reads, and the toolkit's font draws.
    if (n == 0 || n > dir.size()) return {};
    dir.resize(n);
    return std::filesystem::path(dir) / L"Fonts";
}

}  // namespace

std::span<const char* const> font_family_files(FontFamily family) {
    switch (family) {
        case FontFamily::Proportional:
            return kProportional;
        case FontFamily::Semibold:
            return kSemibold;
        case FontFamily::Monospace:
            return {};
        case FontFamily::WeightDigits:
            return kWeightDigits;
    }
    return {};
}

// The font folder as the shell knows it: on a Remote Desktop server the
// Windows folder a program is told of can be a per-user copy without the
// fonts. The Windows folder's "Fonts" when the known folder cannot be read.
std::filesystem::path system_font_dir() {
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &known)) && known && *known) {
        std::filesystem::path dir(known);
        CoTaskMemFree(known);
        return dir;
    }
    CoTaskMemFree(known);
    return windows_dir_fonts();
}

}  // namespace kantar
