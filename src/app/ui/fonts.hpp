// The font families of the window and the sizes baked for each (the files of
// each family: font_files.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include <imgui.h>

namespace kantar {

enum class FontFamily : std::uint8_t {
    Proportional,
    Semibold,  // "Segoe UI Semibold"
    Monospace,
    // The large weight digits: one monospace font baked at 72 px, drawn at any
    // size from 18 to 72 through ImDrawList::AddText.
    WeightDigits,
};

inline constexpr float kWeightDigitsBakedSize = 72.0f;

// Sizes baked per family (each size one font in the atlas).
std::span<const float> baked_font_sizes(FontFamily family);

// Adds every family and size to the context's atlas (cleared first), baked at
// `scale` physical pixels per logical one (the window's content scale); the
// sizes stay logical for theme_font and the layout. The first call for the
// folder and scale of an earlier bake_fonts_ahead takes that atlas instead,
// already baked.
void install_fonts(ImGuiContext* context, const std::filesystem::path& font_dir, float scale = 1.0f);

// Reads the font files and bakes the atlas before any toolkit context exists,
// so that this part of the start overlaps a wait (the graphics check child).
// GUI thread, before the window opens; once per run.
void bake_fonts_ahead(const std::filesystem::path& font_dir, float scale = 1.0f);

// The baked font of that family and size; the nearest baked size of the family
// when that size was not baked. Needs apply_theme on the current context.
ImFont* theme_font(FontFamily family, float size);
inline ImFont* semibold_font(float size) { return theme_font(FontFamily::Semibold, size); }

// Pushes a font for the scope, as ImGui::PushFont / PopFont.
class FontScope {
public:
    FontScope(FontFamily family, float size) { ImGui::PushFont(theme_font(family, size)); }
    ~FontScope() { ImGui::PopFont(); }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

}  // namespace kantar
