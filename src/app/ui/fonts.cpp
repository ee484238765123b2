#include "app/ui/fonts.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui_internal.h>
#include <stb_truetype.h>

#include "app/ui/context_memory.hpp"
#include "app/ui/font_files.hpp"
#include "common/utf8_path.hpp"

namespace kantar {
namespace {

constexpr std::array<float, 5> kProportionalSizes = {11.0f, 12.0f, 12.5f, 14.0f, 20.0f};
constexpr std::array<float, 7> kSemiboldSizes = {10.5f, 12.0f, 13.0f, 14.0f, 18.0f, 20.0f, 23.0f};
constexpr std::array<float, 1> kMonospaceSizes = {13.0f};
constexpr std::array<float, 1> kWeightDigitSizes = {kWeightDigitsBakedSize};

// Latin-1, Latin Extended-A (ğ ı ş İ …), General Punctuation (— … • ·), U+FFFD.
constexpr ImWchar kTextRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0xFFFD, 0xFFFD, 0};
// The 72 px face shows numbers and the "—" of a missing value; the Turkish
// letters are kept so any text still renders, but not the whole of Latin-1,
// which would make the atlas several times larger.
constexpr ImWchar kWeightDigitRanges[] = {0x0020, 0x007E, 0x00C7, 0x00C7, 0x00D6, 0x00D6, 0x00DC, 0x00DC, 0x00E7,
                                          0x00E7, 0x00F6, 0x00F6, 0x00FC, 0x00FC, 0x011E, 0x011F, 0x0130, 0x0131,
                                          0x015E, 0x015F, 0x2014, 0x2014, 0x2026, 0x2026, 0xFFFD, 0xFFFD, 0};

const char* family_name(FontFamily family) {
    switch (family) {
        case FontFamily::Proportional:
            return "Segoe UI";
        case FontFamily::Semibold:
            return "Segoe UI Semibold";
        case FontFamily::Monospace:
            return "Monospace";
        case FontFamily::WeightDigits:
            return "Weight digits";
    }
    return "";
}

// A whole font file that stb_truetype accepts, else empty: the atlas would
// abort on a file it cannot parse, so such files are skipped like missing ones.
std::vector<unsigned char> read_font_file(const std::filesystem::path& path) {
    constexpr std::uintmax_t kMaxFontBytes = 64u << 20;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxFontBytes) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return {};
    int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    stbtt_fontinfo info;
    if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset)) return {};
    return bytes;
}

bool atlas_owns(const ImFontAtlas& atlas, const void* data) {
    for (const ImFontConfig& c : atlas.ConfigData)
        if (c.FontData == data && c.FontDataOwnedByAtlas) return true;
    return false;
}

// One font file as the atlas holds it: a single copy for every size and
// family that uses it (the first font made from it owns it), instead of one
// copy per size; the atlas frees it with its input data.
struct FontFile {
    void* data = nullptr;
    int size = 0;
};

// `size` in logical pixels, baked at `size * scale` physical ones.
ImFont* add_family_font(ImFontAtlas& atlas, FontFamily family, float size, float scale,
                        const std::vector<FontFile*>& files) {
    const ImWchar* ranges = family == FontFamily::WeightDigits ? kWeightDigitRanges : kTextRanges;
    ImFont* font = nullptr;
    for (FontFile* file : files) {
        if (file == nullptr) continue;
        ImFontConfig cfg;
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", family_name(family), size);
        cfg.MergeMode = font != nullptr;
        cfg.OversampleH = size >= 40.0f ? 1 : 2;
        cfg.OversampleV = 1;
        // The atlas copies data it does not own, so it is always handed as
        // owned, and every config after the first is marked as not owning.
        const bool shared = atlas_owns(atlas, file->data);
        ImFont* added = atlas.AddFontFromMemoryTTF(file->data, file->size, size * scale, &cfg, ranges);
        if (shared) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
        if (font == nullptr) font = added;
    }
    if (font == nullptr) {
        ImFontConfig cfg;
        cfg.SizePixels = size * scale;
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f (built-in)", family_name(family), size);
        font = atlas.AddFontDefault(&cfg);
    }
    return font;
}

// Every family and size into `atlas`; the fonts as the theme looks them up.
std::vector<BakedFont> add_theme_fonts(ImFontAtlas& atlas, const std::filesystem::path& font_dir, float scale) {
    constexpr FontFamily kFamilies[] = {FontFamily::Proportional, FontFamily::Semibold, FontFamily::Monospace,
                                        FontFamily::WeightDigits};
    std::vector<BakedFont> fonts;
    std::map<std::string, FontFile> read;  // by file name; data null when unusable
    auto file = [&](const char* name) -> FontFile* {
        auto [it, inserted] = read.try_emplace(name);
        if (inserted) {
            std::vector<unsigned char> bytes = read_font_file(font_dir / path_from_utf8(name));
            if (!bytes.empty()) {
                it->second.data = ImGui::MemAlloc(bytes.size());
                std::memcpy(it->second.data, bytes.data(), bytes.size());
                it->second.size = static_cast<int>(bytes.size());
            }
        }
        return it->second.data != nullptr ? &it->second : nullptr;
    };
    for (FontFamily family : kFamilies) {
        std::vector<FontFile*> files;
        for (const char* name : font_family_files(family)) files.push_back(file(name));
        for (float size : baked_font_sizes(family))
            fonts.push_back({family, size, add_family_font(atlas, family, size, scale, files)});
    }
    return fonts;
}

// An atlas baked ahead of the window (GUI thread only), taken by the first
// install_fonts for the same folder.
struct AtlasAhead {
    std::filesystem::path font_dir;
    float scale = 1.0f;
    ImFontAtlas* atlas = nullptr;  // allocated as the toolkit allocates its own
    std::vector<BakedFont> fonts;
};
std::optional<AtlasAhead> g_atlas_ahead;

}  // namespace

void bake_fonts_ahead(const std::filesystem::path& font_dir, float scale) {
    if (g_atlas_ahead) return;
    ImFontAtlas* atlas = IM_NEW(ImFontAtlas)();
    std::vector<BakedFont> fonts = add_theme_fonts(*atlas, font_dir, scale);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Bakes the glyphs and makes the RGBA copy the renderers upload.
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    g_atlas_ahead = AtlasAhead{font_dir, scale, atlas, std::move(fonts)};
}

std::span<const float> baked_font_sizes(FontFamily family) {
    switch (family) {
        case FontFamily::Proportional:
            return kProportionalSizes;
        case FontFamily::Semibold:
            return kSemiboldSizes;
        case FontFamily::Monospace:
            return kMonospaceSizes;
        case FontFamily::WeightDigits:
            return kWeightDigitSizes;
    }
    return {};
}

void install_fonts(ImGuiContext* context, const std::filesystem::path& font_dir, float scale) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    UiContextMemory& memory = ui_context_memory(context);
    memory.fonts.clear();
    // The context's own atlas, still unused, gives way to the one baked ahead.
    if (g_atlas_ahead && g_atlas_ahead->font_dir == font_dir && g_atlas_ahead->scale == scale &&
        context->FontAtlasOwnedByContext && !io.Fonts->Locked) {
        IM_DELETE(io.Fonts);
        io.Fonts = std::exchange(g_atlas_ahead->atlas, nullptr);
        memory.fonts = std::move(g_atlas_ahead->fonts);
        g_atlas_ahead.reset();
    } else {
        io.Fonts->Clear();
        memory.fonts = add_theme_fonts(*io.Fonts, font_dir, scale);
    }
    // Laid out in logical pixels: a glyph baked at `scale` times the size
    // covers one physical pixel per texel once the frame draws at that scale.
    io.FontGlobalScale = 1.0f / scale;
    // Body text is the default.
    ImGui::GetIO().FontDefault = theme_font(FontFamily::Proportional, 14.0f);
    ImGui::SetCurrentContext(previous);
}

ImFont* theme_font(FontFamily family, float size) {
    const UiContextMemory& memory = ui_context_memory();
    ImFont* best = nullptr;
    float best_distance = 0.0f;
    for (const BakedFont& baked : memory.fonts) {
        if (baked.family != family) continue;
        float distance = std::fabs(baked.size - size);
        if (best == nullptr || distance < best_distance) {
            best = baked.font;
            best_distance = distance;
        }
    }
    // Before apply_theme: whatever the toolkit uses.
    return best != nullptr ? best : ImGui::GetFont();
}

}  // namespace kantar
