#include <gtest/gtest.h>

#include <set>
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
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : c & (0xFFu >> (len + 1));
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

constexpr FontFamily kFamilies[] = {FontFamily::Proportional, FontFamily::Semibold, FontFamily::Monospace,
                                    FontFamily::WeightDigits};

TEST(Fonts, EveryBakedFontHasTheTurkishLettersDashAndEllipsis) {
    testing::HeadlessUi ui;
    const std::u32string needed = decode("ğĞıİşŞçÇöÖüÜ—…0123456789.,-+ AZaz\xEF\xBF\xBD");
    int fonts = 0;
    ui.frame([&] {
        for (FontFamily family : kFamilies) {
            for (float size : baked_font_sizes(family)) {
                const ImFont* font = theme_font(family, size);
                ASSERT_NE(font, nullptr);
                EXPECT_FLOAT_EQ(font->FontSize, size);
                ++fonts;
                for (char32_t c : needed)
                    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                        << "family " << int(family) << " size " << size << " lacks U+" << std::hex << unsigned(c);
            }
        }
    });
    EXPECT_GE(fonts, 14);
}

TEST(Fonts, TextFontsCoverTheWholeLatinAndPunctuationRanges) {
    testing::HeadlessUi ui;
    ui.frame([&] {
        for (FontFamily family : {FontFamily::Proportional, FontFamily::Semibold, FontFamily::Monospace}) {
            const ImFont* font = theme_font(family, baked_font_sizes(family)[0]);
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
    for (const ImFontConfig& c : atlas.ConfigData) {
        files.insert(c.FontData);
        if (c.FontDataOwnedByAtlas) {
            owned_bytes += static_cast<std::size_t>(c.FontDataSize);
            ++owners;
        }
    }
    EXPECT_GT(atlas.ConfigData.Size, 14) << "several files per family and size";
    EXPECT_LE(files.size(), 5u) << "Noto regular and bold, DejaVu, bold and mono";
    EXPECT_EQ(owners, static_cast<int>(files.size())) << "one owner per file, freed once";
    EXPECT_LT(owned_bytes, 4u << 20);
}

TEST(Fonts, NearestBakedSizeIsUsedForOthers) {
    testing::HeadlessUi ui;
    ui.frame([&] {
        EXPECT_FLOAT_EQ(theme_font(FontFamily::Semibold, 22.0f)->FontSize, 23.0f);
        EXPECT_FLOAT_EQ(theme_font(FontFamily::Proportional, 12.4f)->FontSize, 12.5f);
        EXPECT_EQ(ImGui::GetIO().FontDefault, theme_font(FontFamily::Proportional, 14.0f));
        // Semibold is a face of its own, wider than the regular one.
        EXPECT_NE(theme_font(FontFamily::Semibold, 14.0f), theme_font(FontFamily::Proportional, 14.0f));
        EXPECT_GT(theme_font(FontFamily::Semibold, 14.0f)->CalcTextSizeA(14, 1e9f, 0, "Kantar çalışma").x,
                  theme_font(FontFamily::Proportional, 14.0f)->CalcTextSizeA(14, 1e9f, 0, "Kantar çalışma").x);
    });
}

TEST(Fonts, WithoutFontFilesTheBuiltInFontDrawsEverything) {
    kantar::testing::TempDir empty;
    std::filesystem::create_directories(empty / "noto");
    testing::write_file(empty / "noto" / "NotoSans-Regular.ttf", "not a font");  // unreadable face is skipped
    testing::HeadlessUiOptions options;
    options.font_dir = empty.path().string();
    testing::HeadlessUi ui(options);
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
            EXPECT_NE(std::string(font->ConfigData->Name).find("built-in"), std::string::npos);
        }
    });
}

}  // namespace
}  // namespace kantar
