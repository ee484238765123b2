// Which font files make each family, and the folder they are read from: the
// platform's own faces.
#pragma once

#include <filesystem>
#include <span>

#include "app/ui/fonts.hpp"

namespace kantar {

// The files of a family, relative to the font folder: the first that reads is
// the face, the others only fill glyphs it lacks; none that reads leaves the
// toolkit's built-in font.
std::span<const char* const> font_family_files(FontFamily family);

// The system's font folder, the default of ThemeOptions::font_dir.
std::filesystem::path system_font_dir();

}  // namespace kantar
