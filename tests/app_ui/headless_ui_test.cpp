/*
 * Checks the headless harness itself: what a frame draws comes back as text runs with their
 * colour, window, size and position, and as shapes that measure as the rectangles they were drawn
 * for. It also checks that injected clicks and typed text reach a widget. Each test builds its own
 * HeadlessUi, runs one or more frames with a body lambda, then queries the last frame's texts or
 * shapes. A body runs more than once where a window or layout needs a frame to settle before
 * anything can be read or clicked.
 */
#include <functional>

#include <gtest/gtest.h>

#include "app/ui/fonts.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"
#include "app_ui/headless_ui.hpp"

namespace kantar {
namespace {

using testing::HeadlessUi;

// Draws into two named windows and onto the foreground list, with multi-byte letters and a double
// space, so the read-back must keep letters, spaces, colours and window names apart.
TEST(HeadlessUi, ReadsBackTextsWithSpacesColoursAndWindows) {
    HeadlessUi ui;
    auto body = [] {
        ImGui::Begin("main_navigation##1");
        ImGui::TextUnformatted("Canlı izleme — güncel…");
        ImGui::End();
        ImGui::Begin("central##1");
        ImGui::PushStyleColor(ImGuiCol_Text, kWarningText);
        ImGui::TextUnformatted("Ağırlık  iki boşluk");
        ImGui::PopStyleColor();
        ImGui::GetForegroundDrawList()->AddText(ImVec2(300, 300), kAccent, "Elle çizilen");
        ImGui::End();
    };
    // New windows stay hidden in their first frame.
    ui.frame(body);
    EXPECT_FALSE(ui.has_text("Canlı izleme"));
    // The second frame is the first in which both windows draw, so every query below reads this
    // frame.
    ui.frame(body);
    auto nav = ui.find_text("Canlı izleme — güncel…");
    ASSERT_TRUE(nav) << ui.all_text();
    EXPECT_EQ(nav->text, "Canlı izleme — güncel…");
    EXPECT_EQ(nav->window, "main_navigation##1");
    // No colour is pushed for this run, so it must come back in kBodyText, the text colour the
    // applied theme sets.
    EXPECT_EQ(nav->colour, kBodyText);
    auto warning = ui.find_text("Ağırlık");
    ASSERT_TRUE(warning);
    // Both spaces survive because spaces are rebuilt from the gap between glyph positions, not
    // from glyphs.
    EXPECT_EQ(warning->text, "Ağırlık  iki boşluk");
    EXPECT_EQ(warning->colour, kWarningText);
    auto drawn = ui.find_text("Elle çizilen");
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->colour, kAccent);
    // min is the box of the drawn glyphs, not the pen position passed to AddText, hence the 3 px
    // of slack.
    EXPECT_NEAR(drawn->min.x, 300.0f, 3.0f);
    EXPECT_FALSE(ui.has_text("yok böyle bir metin"));
}

// One font fetched at 72 px is drawn at 36 and at 72; each run must report the size given to
// AddText, not the size the font was fetched at.
TEST(HeadlessUi, ScaledWeightDigitsReadBackWithTheirDrawnSize) {
    HeadlessUi ui;
    ui.frame([] {
        ImFont* digits = theme_font(FontFamily::WeightDigits, 72.0f);
        ImGui::GetForegroundDrawList()->AddText(digits, 36.0f, ImVec2(40, 40), kBodyText, "12 540");
        ImGui::GetForegroundDrawList()->AddText(digits, 72.0f, ImVec2(40, 140), kBodyText, "—");
    });
    auto value = ui.find_text("12 540");
    ASSERT_TRUE(value) << ui.all_text();
    EXPECT_NEAR(value->size, 36.0f, 0.01f);
    auto dash = ui.find_text("—");
    ASSERT_TRUE(dash);
    EXPECT_NEAR(dash->size, 72.0f, 0.01f);
}

// A shape measures as the rectangle it was drawn for, whatever the toolkit
// does at its edge: fills with and without an anti-aliased fringe, borders
// from the line texture (1 and 2 px) and without it (fractional widths).
TEST(HeadlessUi, ShapesMeasureAsTheRectanglesTheyWereDrawnFor) {
    // A drawing call plus the inset its outer edge is expected at; a negative inset means the
    // shape reaches outside a and b.
    struct Case {
        const char* what;
        std::function<void(ImDrawList*, ImVec2, ImVec2, ImU32)> draw;
        // The toolkit strokes a border's path half a pixel inside the
        // rectangle, so its outer edge lies 0.5 - width / 2 inside.
        float inset;
    };
    // Per the rule above, a 1 px border gives 0.5 - 0.5 = 0, 2 px gives -0.5 and 2.5 px gives
    // -0.75.
    const Case cases[] = {
        {"square fill", [](ImDrawList* d, ImVec2 a, ImVec2 b, ImU32 c) { d->AddRectFilled(a, b, c); }, 0.0f},
        {"rounded fill", [](ImDrawList* d, ImVec2 a, ImVec2 b, ImU32 c) { d->AddRectFilled(a, b, c, 6.0f); }, 0.0f},
        {"circle", [](ImDrawList* d, ImVec2 a, ImVec2 b, ImU32 c) {
             // Centred in the square with half its width as radius, so the circle's box is the
             // same 72 by 72 square.
             d->AddCircleFilled(ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), (b.x - a.x) / 2, c, 32);
         }, 0.0f},
        {"1 px border", [](ImDrawList* d, ImVec2 a, ImVec2 b, ImU32 c) { d->AddRect(a, b, c, 6.0f, 0, 1.0f); }, 0.0f},
        {"2 px border", [](ImDrawList* d, ImVec2 a, ImVec2 b, ImU32 c) { d->AddRect(a, b, c, 0.0f, 0, 2.0f); }, -0.5f},
        {"2.5 px border", [](ImDrawList* d, ImVec2 a, ImVec2 b, ImU32 c) { d->AddRect(a, b, c, 4.0f, 0, 2.5f); },
         -0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh harness per case, so shapes() holds only this case's drawing.
        HeadlessUi ui;
        const ImVec2 a(100.0f, 200.0f), b(172.0f, 272.0f);
        const ImU32 colour = IM_COL32(10, 20, 30, 255);
        ui.frame([&] { c.draw(ImGui::GetForegroundDrawList(), a, b, colour); });
        // Exactly one shape: fill, fringe and border triangles must merge through their shared
        // vertices.
        ASSERT_EQ(ui.shapes().size(), 1u);
        const auto& shape = ui.shapes().front();
        EXPECT_EQ(shape.colour, colour);
        // The nudge of KANTAR_HEADLESS_NUDGE is 0.001 px.
        EXPECT_NEAR(shape.min.x, a.x + c.inset, 0.01f);
        EXPECT_NEAR(shape.min.y, a.y + c.inset, 0.01f);
        EXPECT_NEAR(shape.max.x, b.x - c.inset, 0.01f);
        EXPECT_NEAR(shape.max.y, b.y - c.inset, 0.01f);
    }
}

TEST(HeadlessUi, WrappedTextIsFoundAcrossLines) {
    HeadlessUi ui;
    ui.window_frame([] {
        ImGui::PushTextWrapPos(120.0f);
        ImGui::TextUnformatted(
            "Değişiklikler yalnızca bu kantara uygulanır; çalışan bağlantılar kaydedilmiş ayarları kullanır.");
        ImGui::PopTextWrapPos();
    });
    // More than two runs proves the text was wrapped, so the match below depends on has_text
    // joining runs with blanks.
    EXPECT_GT(ui.texts().size(), 2u);
    EXPECT_TRUE(
        ui.has_text("Değişiklikler yalnızca bu kantara uygulanır; çalışan bağlantılar kaydedilmiş ayarları kullanır."));
}

TEST(HeadlessUi, ClippedTextKeepsItsVisibleLetters) {
    HeadlessUi ui;
    ui.window_frame([] {
        // The 60 px button clips its label, so only the letters inside the clip rectangle come
        // back.
        ImGui::Button("Değişiklikleri geri al", ImVec2(60, 30));  // label wider than the button
    });
    auto label = ui.find_text("De");
    ASSERT_TRUE(label) << ui.all_text();
    // Compared in bytes: fewer letters than the full label reached the run.
    EXPECT_LT(label->text.size(), std::string("Değişiklikleri geri al").size());
}

TEST(HeadlessUi, TypedTextReachesATextField) {
    HeadlessUi ui;
    // A 64-byte zeroed buffer; InputText writes into it in place, with value.size() as its
    // capacity, terminator included.
    std::string value(64, '\0');
    ImVec2 min, max;
    auto body = [&] {
        ImGui::InputText("##alan", value.data(), value.size());
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    };
    // The first frame lays out the field, so min and max are known before the click aims at its
    // centre.
    ui.window_frame(body);
    // The click gives the field keyboard focus, so the typed characters reach it.
    ui.click(ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), body);
    ui.type_text("Şişli");
    // The checks read the last of two frames after typing, so they do not rest on which frame the
    // field takes the characters in.
    ui.window_frame(body);
    ui.window_frame(body);
    EXPECT_STREQ(value.c_str(), "Şişli");
    EXPECT_TRUE(ui.has_text("Şişli"));
}

}  // namespace
}  // namespace kantar
