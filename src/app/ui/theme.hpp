// The window's one light colour scheme, its text styles and fonts. apply_theme
// runs once per GUI context before the first frame; the widgets (widgets.hpp)
// read the palette below by role.
#pragma once

#include <cstdint>
#include <filesystem>

#include <imgui.h>

#include "app/ui/brand_image.hpp"
#include "app/ui/font_files.hpp"

namespace kantar {

// Opaque sRGB, as the toolkit packs it.
constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return IM_COL32(r, g, b, 255); }

inline constexpr ImU32 kAccent = rgb(15, 111, 105);
inline constexpr ImU32 kBodyText = rgb(37, 49, 63);
inline constexpr ImU32 kCardTitle = rgb(26, 38, 51);
inline constexpr ImU32 kMutedText = rgb(98, 112, 128);
inline constexpr ImU32 kBorder = rgb(224, 230, 235);
inline constexpr ImU32 kPanelBackground = rgb(246, 248, 250);
inline constexpr ImU32 kWhite = rgb(255, 255, 255);
inline constexpr ImU32 kHoverFill = rgb(242, 247, 247);
inline constexpr ImU32 kPressedFill = rgb(224, 239, 236);
inline constexpr ImU32 kOpenFill = rgb(231, 244, 241);
inline constexpr ImU32 kSelectionFill = rgb(216, 236, 230);
// State texts.
inline constexpr ImU32 kWarningText = rgb(142, 86, 16);
inline constexpr ImU32 kSuccessText = rgb(28, 110, 75);

// Text styles, in points (the toolkit's pixels at scale 1).
inline constexpr float kHeadingSize = 20.0f;  // semibold
inline constexpr float kBodySize = 14.0f;     // proportional
inline constexpr float kButtonSize = 13.0f;   // semibold
inline constexpr float kSmallSize = 12.0f;    // proportional
inline constexpr float kMonospaceSize = 13.0f;

// The toolkit has no global widths for these; callers set them per item.
inline constexpr float kComboWidth = 180.0f;
inline constexpr float kTextFieldWidth = 220.0f;

struct ThemeOptions {
    // Folder searched for the font files (tests point it at an empty folder).
    std::filesystem::path font_dir = system_font_dir();
    // Creates the brand texture; without one the brand image is drawn as a
    // plain tile in the accent colour.
    TextureLoader texture_loader;
    // Physical pixels per logical one (the window's content scale): the fonts
    // are baked at that size; layout and style stay in logical pixels.
    float scale = 1.0f;
};

// Installs fonts, style and colours in the context (the current one when null).
// Call before the font atlas is built. Never fails: missing font files fall
// back to the toolkit's built-in font.
void apply_theme(ImGuiContext* context, const ThemeOptions& options = {});

// The renderer was made anew (a lost device): textures it gave out are gone,
// so the brand texture is loaded again, through the same loader, when next drawn.
void forget_renderer_textures(ImGuiContext* context = nullptr);
// Bakes the fonts again for another content scale (the window moved to a
// monitor of another scale); between two frames, before the renderer uploads
// the atlas again. Nothing when the scale is the current one.
void set_ui_scale(ImGuiContext* context, float scale);
float ui_scale(ImGuiContext* context = nullptr);

}  // namespace kantar
