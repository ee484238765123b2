/*
 * Checks the theme's fonts through a headless UI. It verifies that every baked family and size has
 * the letters the app needs, that each font file's bytes sit in the atlas once, and that sizes in
 * between map to the nearest baked one. It also checks that an atlas baked ahead goes to one
 * install for its own folder, and that a folder without readable fonts leaves every family on the
 * toolkit's built-in font. theme_font is only asked inside ui.frame or inside a context the test
 * makes itself, which it destroys before restoring the previous one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>
#include <string>

#include "app/ui/fonts.hpp"
#include "app/ui/widgets.hpp"
#include "app_ui/headless_ui.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

// Decodes the UTF-8 of the test strings below.
std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
        // else four. For example 'ğ' is C4 9F, so len is 2. Only well-formed UTF-8 is given, so
        // continuation bytes are not checked.
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The lead byte keeps its low 7 - len bits: for C4 the mask 0xFF >> 3 = 0x1F leaves 0x04.
        char32_t cp = len == 1 ? c : c & (0xFFu >> (len + 1));
        // Each continuation byte adds six bits: (0x04 << 6) | (0x9F & 0x3F) = 0x11F.
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

// All four families, so the glyph checks below cover WeightDigits as well as the text faces.
constexpr FontFamily kFamilies[] = {FontFamily::Proportional, FontFamily::Semibold, FontFamily::Monospace,
                                    FontFamily::WeightDigits};

TEST(Fonts, EveryBakedFontHasTheTurkishLettersDashAndEllipsis) {
    testing::HeadlessUi ui;
    // Decoded to code points so that each character is looked up on its own and named in a
    // failure.
    const std::u32string needed = decode("ğĞıİşŞçÇöÖüÜ—…0123456789.,-+ AZaz\xEF\xBF\xBD");
    int fonts = 0;
    ui.frame([&] {
        for (FontFamily family : kFamilies) {
            for (float size : baked_font_sizes(family)) {
                const ImFont* font = theme_font(family, size);
                ASSERT_NE(font, nullptr);
                // theme_font asked for a baked size must return that exact size, not a neighbour.
                EXPECT_FLOAT_EQ(font->FontSize, size);
                ++fonts;
                // FindGlyphNoFallback gives null for a missing glyph instead of the fallback
                // glyph, so a gap is visible.
                for (char32_t c : needed)
                    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                        << "family " << int(family) << " size " << size << " lacks U+" << std::hex << unsigned(c);
            }
        }
    });
    // At least 14 family and size pairs are baked in all.
    EXPECT_GE(fonts, 14);
}

TEST(Fonts, TextFontsCoverTheWholeLatinAndPunctuationRanges) {
    testing::HeadlessUi ui;
    ui.frame([&] {
        for (FontFamily family : {FontFamily::Proportional, FontFamily::Semibold, FontFamily::Monospace}) {
            const ImFont* font = theme_font(family, baked_font_sizes(family)[0]);
            // These are range ends and samples (no-break space, ÿ, both ends of Latin Extended-A,
            // en dash, bullet, middle dot), not single letters the app uses.
            for (char32_t c : {U'\u00A0', U'\u00FF', U'\u0100', U'\u017F', U'\u2013', U'\u2022', U'\u00B7'})
                EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << int(family) << " U+" << std::hex << unsigned(c);
        }
    });
}

TEST(Fonts, EachFontFileIsHeldOnceWhateverTheNumberOfSizes) {
    testing::HeadlessUi ui;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    std::set<const void*> files;
    std::size_t owned_bytes = 0;
    int owners = 0;
    // Each config is one file for one family and size; configs of the same file share one FontData
    // pointer.
    for (const ImFontConfig& c : atlas.ConfigData) {
        files.insert(c.FontData);
        if (c.FontDataOwnedByAtlas) {
            owned_bytes += static_cast<std::size_t>(c.FontDataSize);
            ++owners;
        }
    }
    EXPECT_GT(atlas.ConfigData.Size, 14) << "several files per family and size";
    EXPECT_LE(files.size(), 5u) << "Noto regular and bold, DejaVu, bold and mono";
    // Exactly one config per distinct file owns its bytes, so the atlas frees each buffer once.
    EXPECT_EQ(owners, static_cast<int>(files.size())) << "one owner per file, freed once";
    // 4u << 20 is 4 MiB of owned font data.
    EXPECT_LT(owned_bytes, 4u << 20);
}

TEST(Fonts, NearestBakedSizeIsUsedForOthers) {
    testing::HeadlessUi ui;
    ui.frame([&] {
        // 22 is not a baked Semibold size; the nearest baked one is 23.
        EXPECT_FLOAT_EQ(theme_font(FontFamily::Semibold, 22.0f)->FontSize, 23.0f);
        // 12.4 is not baked; 12.5 is the nearest.
        EXPECT_FLOAT_EQ(theme_font(FontFamily::Proportional, 12.4f)->FontSize, 12.5f);
        // The proportional 14 is the context's default font.
        EXPECT_EQ(ImGui::GetIO().FontDefault, theme_font(FontFamily::Proportional, 14.0f));
        // Semibold is a face of its own, wider than the regular one.
        EXPECT_NE(theme_font(FontFamily::Semibold, 14.0f), theme_font(FontFamily::Proportional, 14.0f));
        EXPECT_GT(theme_font(FontFamily::Semibold, 14.0f)->CalcTextSizeA(14, 1e9f, 0, "Kantar çalışma").x,
                  theme_font(FontFamily::Proportional, 14.0f)->CalcTextSizeA(14, 1e9f, 0, "Kantar çalışma").x);
    });
}

// The atlas baked ahead of the window (while the graphics check runs) is
// what the first install for its folder gets, already baked and the same
// fonts as one baked there; it is taken once, and never for another folder.
TEST(Fonts, AtlasBakedAheadIsTakenOnceByAnInstallForItsFolder) {
    const std::filesystem::path system_fonts = "/usr/share/fonts/truetype";
    kantar::testing::TempDir other;
    struct Installed {
        bool took_baked;
        bool built;
        std::vector<float> sizes;
        bool turkish;  // every font has the glyphs (once built)
    };
    // Makes a fresh context and installs fonts from dir. took_baked is true when the atlas pointer
    // changed, meaning an atlas baked ahead was swapped in. The previous context is restored so
    // that later installs start from the same state.
    auto install = [](const std::filesystem::path& dir) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGuiContext* context = ImGui::CreateContext();
        const ImFontAtlas* own = ImGui::GetIO().Fonts;
        install_fonts(context, dir);
        Installed out{ImGui::GetIO().Fonts != own, ImGui::GetIO().Fonts->IsBuilt(), {}, true};
        // An atlas that was not taken is unbuilt, so it is baked here before sizes and glyphs are
        // read.
        ImGui::GetIO().Fonts->Build();  // sizes and glyphs exist once baked
        for (FontFamily family : kFamilies)
            for (float size : baked_font_sizes(family)) {
                const ImFont* font = theme_font(family, size);
                out.sizes.push_back(font->FontSize);
                out.turkish = out.turkish && font->FindGlyphNoFallback(static_cast<ImWchar>(U'ğ')) != nullptr;
            }
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
        return out;
    };

    bake_fonts_ahead(system_fonts);
    const Installed first = install(system_fonts);
    EXPECT_TRUE(first.took_baked);
    EXPECT_TRUE(first.built) << "baked ahead, not at the first frame";
    EXPECT_TRUE(first.turkish);
    // A second install for the same folder gets its own unbuilt atlas, yet ends with the same
    // sizes.
    const Installed second = install(system_fonts);
    EXPECT_FALSE(second.took_baked) << "taken once";
    EXPECT_FALSE(second.built);
    EXPECT_EQ(first.sizes, second.sizes);

    // An atlas baked for another folder is refused by an install for the system folder, but taken
    // by one for its own folder.
    bake_fonts_ahead(other.path());
    EXPECT_FALSE(install(system_fonts).took_baked) << "baked for another folder";
    EXPECT_TRUE(install(other.path()).took_baked);
}

TEST(Fonts, WithoutFontFilesTheBuiltInFontDrawsEverything) {
    kantar::testing::TempDir empty;
    std::filesystem::create_directories(empty / "noto");
    testing::write_file(empty / "noto" / "NotoSans-Regular.ttf", "not a font");  // unreadable face is skipped
    testing::HeadlessUiOptions options;
    // The theme reads fonts only from this folder, which has no usable face.
    options.font_dir = empty.path().string();
    testing::HeadlessUi ui(options);
    // Draws semibold text, plain text and a badge, so every family's fallback is drawn and read
    // back.
    ui.window_frame([] {
        semibold_text("Kaydet ve uygula");
        ImGui::TextUnformatted("Ayarlar");
        status_badge("Taslak", BadgeTone::Warning);
    });
    EXPECT_TRUE(ui.has_text("Kaydet ve uygula"));
    EXPECT_TRUE(ui.has_text("Ayarlar"));
    EXPECT_TRUE(ui.has_text("Taslak"));
    ui.frame([] {
        // Every family falls back to the toolkit's font, sizes still apply.
        for (FontFamily family : kFamilies) {
            const ImFont* font = theme_font(family, baked_font_sizes(family)[0]);
            EXPECT_NE(font, nullptr);
            // The toolkit's built-in font is told apart by "built-in" in its config name.
            EXPECT_NE(std::string(font->ConfigData->Name).find("built-in"), std::string::npos);
        }
    });
}

}  // namespace
}  // namespace kantar
