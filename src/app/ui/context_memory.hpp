// What the theme and widgets keep per GUI context (fonts, the texture loader,
// the brand texture), dropped when the context is destroyed.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <imgui.h>

#include "app/ui/brand_image.hpp"
#include "app/ui/fonts.hpp"

namespace kantar {

struct BakedFont {
    FontFamily family;
    float size;
    ImFont* font;
};

struct UiContextMemory {
    std::vector<BakedFont> fonts;
    // Where the fonts came from and the scale they were baked at, for a bake
    // at another scale.
    std::filesystem::path font_dir;
    float scale = 1.0f;
    TextureLoader texture_loader;
    std::optional<ImTextureID> brand_texture;
    bool brand_texture_failed = false;
};

// The memory of the given context (the current one when null), created on first use.
UiContextMemory& ui_context_memory(ImGuiContext* context = nullptr);

}  // namespace kantar
