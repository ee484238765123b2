/*
 * Tests the text-fitting helpers: truncate_chars cuts by UTF-8 characters and ends with an
 * ellipsis, while ellipsize_to_width and measure_text_width need the theme's fonts. Those font
 * tests run inside a window frame of the HeadlessUi that EllipsizeTest creates fresh for each
 * test.
 */
#include <gtest/gtest.h>

#include "app/ui/fonts.hpp"
#include "app/ui/text_fit.hpp"
#include "app_ui/headless_ui.hpp"

namespace kantar {
namespace {

// Input text, the limit in characters, and the expected result.
struct TruncateCase {
    const char* text;
    std::size_t limit;
    const char* expected;
};

TEST(TruncateChars, CountsCharactersNotBytes) {
    // The limit counts the ellipsis: "abcdef" at 4 keeps 3 letters plus "…", and at 1 only "…"
    // remains. Text no longer than the limit stays whole. "ğüşiöç" at 3 keeps two two-byte
    // letters, which a byte limit would split.
    const TruncateCase cases[] = {
        {"abcdef", 4, "abc…"},   {"abcd", 4, "abcd"},        {"abcd", 0, "…"},     {"x", 0, "…"}, {"", 0, ""},
        {"abcdef", 1, "…"},      {"ğüşiöç", 3, "ğü…"},  // two-byte letters
        {"ğüşiöç", 6, "ğüşiöç"}, {"İstanbul", 7, "İstanb…"}, {"a—b…c", 4, "a—b…"},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
}

class EllipsizeTest : public ::testing::Test {
protected:
    testing::HeadlessUi ui;
};

TEST_F(EllipsizeTest, ShortensUntilTheTextFits) {
    ui.window_frame([] {
        const std::string name = "Kantar çok uzun bir isim taşıyor";
        // The full width in the semibold 13 px font, the font the widths below are checked in.
        const float full = measure_text_width(name, semibold_font(13.0f), 13.0f);
        // Wide enough: unchanged.
        EXPECT_EQ(ellipsize_to_width(name, full + 28.0f), name);
        // Narrower: the longest truncation that fits.
        const std::string cut = ellipsize_to_width(name, 128.0f);
        EXPECT_LT(count_chars(cut), count_chars(name));
        EXPECT_TRUE(cut.ends_with("…"));
        // 128 available gives a limit of 100: 28 px are kept back, the same margin that leaves the
        // name whole at full + 28.
        EXPECT_LE(measure_text_width(cut, semibold_font(13.0f), 13.0f), 100.0f);
        const std::string one_more = truncate_chars(name, count_chars(cut) + 1);
        // One more character no longer fits, so cut is the longest truncation that does.
        EXPECT_GT(measure_text_width(one_more, semibold_font(13.0f), 13.0f), 100.0f);
    });
}

TEST_F(EllipsizeTest, NarrowSpaceUsesTheLimitOfTwenty) {
    ui.window_frame([] {
        const ImFont* font = semibold_font(13.0f);
        // Available 30 gives the limit 20 (not 2): a text of about 20 px stays whole.
        std::string text = "ab";
        // 30 - 28 would leave 2 px; the floor of 20 applies instead, and "ab" is within it.
        ASSERT_LE(measure_text_width(text, font, 13.0f), 20.0f);
        EXPECT_EQ(ellipsize_to_width(text, 30.0f), text);
        // "…" alone is the shortest result.
        EXPECT_EQ(ellipsize_to_width("WWWWWWWWWW", 0.0f), "W…");
        // Even with nothing available, one letter stays before the ellipsis, and the result fits
        // the 20 px floor.
        EXPECT_LE(measure_text_width("W…", font, 13.0f), 20.0f);
    });
}

TEST_F(EllipsizeTest, OneCharacterIsNeverShortened) {
    ui.window_frame([] {
        EXPECT_EQ(ellipsize_to_width("W", 0.0f), "W");
        EXPECT_EQ(ellipsize_to_width("", 0.0f), "");
    });
}

TEST_F(EllipsizeTest, MeasureTextWidthGrowsWithTheTextAndSize) {
    ui.window_frame([] {
        const ImFont* font = theme_font(FontFamily::Proportional, 14.0f);
        EXPECT_EQ(measure_text_width("", font, 14.0f), 0.0f);
        const float one = measure_text_width("Kantar", font, 14.0f);
        EXPECT_GT(one, 20.0f);
        // The joined text is more than twice one word because of the space between the copies.
        EXPECT_GT(measure_text_width("Kantar Kantar", font, 14.0f), 2.0f * one);
        // Width scales linearly with the size passed, within half a pixel.
        EXPECT_NEAR(measure_text_width("Kantar", font, 28.0f), 2.0f * one, 0.5f);
    });
}

}  // namespace
}  // namespace kantar
