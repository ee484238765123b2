// The Windows font choice: "Segoe UI" and "Segoe UI Semibold" read from the
// font folder, the toolkit's font where they are missing. wine's font folder
// holds neither, so the tests give the folder Noto's files under the Windows
// names and check the Turkish letters.
#include <gtest/gtest.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <string>

#include "app/ui/font_files.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/theme.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;

// Debian's fonts, as wine shows the Linux root.
const fs::path kNoto = L"Z:\\usr\\share\\fonts\\truetype\\noto";

// A context with the theme's fonts from `dir`, baked.
class FontContext {
public:
    explicit FontContext(const fs::path& dir) : previous_(ImGui::GetCurrentContext()) {
        context_ = ImGui::CreateContext();
        ThemeOptions options;
        options.font_dir = dir;
        apply_theme(context_, options);
        ImGui::GetIO().Fonts->Build();
    }
    ~FontContext() {
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_);
    }
    FontContext(const FontContext&) = delete;
    FontContext& operator=(const FontContext&) = delete;

private:
    ImGuiContext* previous_;
    ImGuiContext* context_;
};

bool built_in(const ImFont* font) { return std::string(font->ConfigData->Name).find("built-in") != std::string::npos; }

bool has_turkish_letters(const ImFont* font) {
    for (char16_t c : u"ğĞıİşŞçÇöÖüÜ…")
        if (c != 0 && font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) return false;
    return true;
}

// The shell's known font folder; under wine that is C:\windows\Fonts, the
// Windows folder's "Fonts" as well, so only a Remote Desktop session shows
// the two apart.
TEST(FontsWindows, DefaultFolderIsTheKnownFontFolder) {
    PWSTR known = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &known)));
    const fs::path known_dir(known);
    CoTaskMemFree(known);
    EXPECT_EQ(system_font_dir(), known_dir);
    std::wstring upper = fs::path(system_font_dir()).make_preferred().wstring();
    CharUpperW(upper.data());
    EXPECT_EQ(upper, L"C:\\WINDOWS\\FONTS");
    EXPECT_EQ(ThemeOptions{}.font_dir, system_font_dir());
    EXPECT_TRUE(fs::is_directory(system_font_dir())) << system_font_dir().u8string().size();
}

TEST(FontsWindows, SegoeFilesMakeTheProportionalAndSemiboldFamiliesWithTurkishLetters) {
    if (!fs::exists(kNoto / L"NotoSans-Regular.ttf") || !fs::exists(kNoto / L"NotoSans-Bold.ttf"))
        GTEST_SKIP() << "Debian's Noto fonts are not installed (fonts-noto-core)";
    testing::TempDir dir;
    fs::copy_file(kNoto / L"NotoSans-Regular.ttf", dir / L"segoeui.ttf");
    fs::copy_file(kNoto / L"NotoSans-Bold.ttf", dir / L"seguisb.ttf");
    FontContext context(dir.path());
    const ImFont* regular = theme_font(FontFamily::Proportional, 14.0f);
    const ImFont* semibold = theme_font(FontFamily::Semibold, 14.0f);
    ASSERT_FALSE(built_in(regular));
    ASSERT_FALSE(built_in(semibold));
    EXPECT_TRUE(has_turkish_letters(regular));
    EXPECT_TRUE(has_turkish_letters(semibold));
    EXPECT_TRUE(has_turkish_letters(theme_font(FontFamily::WeightDigits, kWeightDigitsBakedSize)));
    EXPECT_GT(semibold->CalcTextSizeA(14, 1e9f, 0, "Kaydet ve uygula").x,
              regular->CalcTextSizeA(14, 1e9f, 0, "Kaydet ve uygula").x)
        << "semibold is seguisb.ttf, not the regular face";
    EXPECT_TRUE(built_in(theme_font(FontFamily::Monospace, 13.0f))) << "the monospace family is the toolkit's";
}

TEST(FontsWindows, SemiboldFallsBackToSegoeUiAndEverythingToTheBuiltInFont) {
    if (!fs::exists(kNoto / L"NotoSans-Regular.ttf")) GTEST_SKIP() << "Debian's Noto fonts are not installed";
    {
        testing::TempDir dir;
        fs::copy_file(kNoto / L"NotoSans-Regular.ttf", dir / L"segoeui.ttf");
        FontContext context(dir.path());
        const ImFont* regular = theme_font(FontFamily::Proportional, 14.0f);
        const ImFont* semibold = theme_font(FontFamily::Semibold, 14.0f);
        ASSERT_FALSE(built_in(semibold)) << "no seguisb.ttf: Segoe UI";
        EXPECT_TRUE(has_turkish_letters(semibold));
        EXPECT_EQ(semibold->ConfigData->FontData, regular->ConfigData->FontData) << "the same file";
    }
    testing::TempDir empty;
    FontContext context(empty.path());
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Semibold, FontFamily::Monospace})
        EXPECT_TRUE(built_in(theme_font(family, baked_font_sizes(family)[0]))) << int(family);
}

}  // namespace
}  // namespace kantar
