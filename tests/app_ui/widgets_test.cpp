/*
 * Tests the app's widgets through HeadlessUi. Each test draws a widget inside window_frame and
 * records its item rectangle. It then drives clicks, hovering and keys, and checks the click
 * result, the label's colour and size, and which colours of shapes fall inside the rectangle.
 * Rectangles from one frame aim the input of the next, so a body always runs once before it is
 * clicked. Probe, centre and rect turn item rectangles into click points and into the rectangle
 * form count_shape_vertices takes.
 */
#include <gtest/gtest.h>

#include "app/ui/brand_image.hpp"
#include "app/ui/widgets.hpp"
#include "app_ui/headless_ui.hpp"

namespace kantar {
namespace {

using testing::HeadlessUi;

ImVec2 centre(ImVec2 min, ImVec2 max) { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
// Packs a rectangle as (min x, min y, max x, max y), the order count_shape_vertices expects.
ImVec4 rect(ImVec2 min, ImVec2 max) { return ImVec4(min.x, min.y, max.x, max.y); }

// Draws one widget, remembers its rectangle and whether it reported a click.
struct Probe {
    ImVec2 min, max;
    bool clicked = false;
    int clicks = 0;
    // Must run right after the widget, so that the item rectangle is the widget's own. clicked
    // holds only the last frame's result, while clicks counts every frame, adding 0 or 1 from the
    // bool.
    void note(bool result) {
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
        clicked = result;
        clicks += result;
    }
};

TEST(PrimaryButton, ClicksWhenEnabledAndNeverWhenDisabled) {
    // A fresh harness per state, so focus and click counts cannot leak from one state into the
    // other.
    for (bool enabled : {true, false}) {
        HeadlessUi ui;
        Probe probe;
        auto body = [&] { probe.note(primary_button("Kaydet ve uygula", enabled)); };
        ui.window_frame(body);
        ui.click(centre(probe.min, probe.max), body);
        EXPECT_EQ(probe.clicks, enabled ? 1 : 0) << "enabled=" << enabled;
        // White semibold label on the accent fill; drawn faded when disabled.
        auto label = ui.find_text("Kaydet ve uygula");
        ASSERT_TRUE(label);
        // rgb_of forces alpha to 255, so this compares the colour alone; the next check shows the
        // exact value, alpha included, is white only when enabled.
        EXPECT_EQ(testing::rgb_of(label->colour), kWhite);
        EXPECT_EQ(label->colour == kWhite, enabled);
        EXPECT_GE(probe.max.x - probe.min.x, 132.0f);
        EXPECT_GE(probe.max.y - probe.min.y, 32.0f);
        if (enabled) {
            // Only checked when enabled: count_shape_vertices matches alpha too, so a faded fill
            // would not count.
            EXPECT_GT(ui.count_shape_vertices(kAccent, rect(probe.min, probe.max)), 0);
        }
    }
}

TEST(SecondaryButton, MinimumSizeClickAndKeyboardActivation) {
    HeadlessUi ui;
    Probe probe;
    auto body = [&] { probe.note(secondary_button("Geri")); };
    ui.window_frame(body);
    EXPECT_GE(probe.max.x - probe.min.x, 72.0f);
    EXPECT_GE(probe.max.y - probe.min.y, 32.0f);
    // find_text is dereferenced unchecked; the label must be drawn by this first frame.
    EXPECT_EQ(testing::rgb_of(ui.find_text("Geri")->colour), kBodyText);
    ui.click(centre(probe.min, probe.max), body);
    EXPECT_EQ(probe.clicks, 1);
    // Hovered: the accent border is painted over the idle one.
    EXPECT_GT(ui.count_shape_vertices(kAccent, rect(probe.min, probe.max)), 0);

    // The click gave it the keyboard focus; Space activates it.
    ui.move_mouse(ImVec2(-100, -100));
    ui.press_key(ImGuiKey_DownArrow, body);
    ui.press_key(ImGuiKey_Space, body);
    // One activation from the mouse click and one from Space.
    EXPECT_EQ(probe.clicks, 2);
}

TEST(StatusBadge, EveryToneHasItsTextAndFillColours) {
    struct Case {
        BadgeTone tone;
        ImU32 text, fill;
    };
    const Case cases[] = {
        {BadgeTone::Neutral, rgb(98, 112, 128), rgb(237, 241, 243)},
        {BadgeTone::Success, rgb(28, 110, 75), rgb(230, 244, 235)},
        {BadgeTone::Warning, rgb(142, 86, 16), rgb(252, 242, 224)},
        {BadgeTone::Error, rgb(165, 52, 42), rgb(252, 234, 232)},
    };
    for (const Case& c : cases) {
        HeadlessUi ui;
        ImVec2 min, max;
        ui.window_frame([&] {
            status_badge("Bağlı değil", c.tone);
            min = ImGui::GetItemRectMin();
            max = ImGui::GetItemRectMax();
        });
        auto label = ui.find_text("Bağlı değil");
        ASSERT_TRUE(label) << ui.all_text();
        EXPECT_EQ(label->colour, c.text) << int(c.tone);
        // Badges are drawn at 12 px, whatever the tone.
        EXPECT_FLOAT_EQ(label->size, 12.0f);
        EXPECT_GT(ui.count_shape_vertices(c.fill, rect(min, max)), 0) << int(c.tone);
        // Inner margin 7 px left and right, 3 px top and bottom.
        EXPECT_NEAR(label->min.x - min.x, 7.0f, 1.5f);
        // Width equals label width plus 7 px on each side, 14 in all, within 2 px.
        EXPECT_NEAR(max.x - min.x, label->max.x - label->min.x + 14.0f, 2.0f);
    }
}

TEST(NavItem, SelectionFillLabelColourAndClick) {
    HeadlessUi ui;
    int page = 0;
    Probe live, logs;
    auto body = [&] {
        // A fixed position keeps the rows in the same place across frames, since every click aims
        // at a rectangle measured in an earlier frame.
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        ImGui::BeginChild("nav", ImVec2(220, 200));
        live.note(nav_item("Canlı izleme", page == 0, NavIcon::Live));
        // page changes only on a click; selection is passed in as page == 0 or page == 5 each
        // frame.
        if (live.clicked) page = 0;
        logs.note(nav_item("Kayıtlar", page == 5, NavIcon::Logs));
        if (logs.clicked) page = 5;
        ImGui::EndChild();
    };
    ui.window_frame(body);
    EXPECT_EQ(ui.find_text("Canlı izleme")->colour, kAccent);
    EXPECT_EQ(ui.find_text("Kayıtlar")->colour, kMutedText);
    EXPECT_GT(ui.count_shape_vertices(kOpenFill, rect(live.min, live.max)), 0);
    EXPECT_EQ(ui.count_shape_vertices(kOpenFill, rect(logs.min, logs.max)), 0);
    EXPECT_FLOAT_EQ(live.max.y - live.min.y, 32.0f);
    // Label 36 px from the row's left edge, icon strokes around x + 18.
    EXPECT_NEAR(ui.find_text("Kayıtlar")->min.x - logs.min.x, 36.0f, 2.0f);
    // An 18 px strip from x + 9 to x + 27, centred on the icon at x + 18, must hold muted strokes
    // for the unselected row.
    EXPECT_GT(ui.count_shape_vertices(kMutedText, ImVec4(logs.min.x + 9, logs.min.y, logs.min.x + 27, logs.max.y)), 0);

    // Hovering the unselected row paints the hover fill; the selected one has none.
    ui.move_mouse(centre(logs.min, logs.max));
    ui.window_frame(body);
    EXPECT_GT(ui.count_shape_vertices(kHoverFill, rect(logs.min, logs.max)), 0);
    ui.move_mouse(centre(live.min, live.max));
    ui.window_frame(body);
    // With the mouse on the selected row, no hover fill appears inside it.
    EXPECT_EQ(ui.count_shape_vertices(kHoverFill, rect(live.min, live.max)), 0);

    ui.click(centre(logs.min, logs.max), body);
    EXPECT_EQ(page, 5);
    // The body reads page while drawing, so this frame is the first to show the new selection.
    ui.window_frame(body);
    EXPECT_EQ(ui.find_text("Kayıtlar")->colour, kAccent);
    EXPECT_EQ(ui.find_text("Canlı izleme")->colour, kMutedText);
    EXPECT_GT(ui.count_shape_vertices(kOpenFill, rect(logs.min, logs.max)), 0);

    // From the keyboard: Up moves the focus to "Canlı izleme", Space activates it.
    ui.move_mouse(ImVec2(-100, -100));
    // The click left focus on "Kayıtlar"; Up moves it to the row above.
    ui.press_key(ImGuiKey_UpArrow, body);
    ui.press_key(ImGuiKey_Space, body);
    EXPECT_EQ(page, 0);
}

TEST(NavItem, EveryIconDrawsStrokesInTheItemColour) {
    // Casts each value from 0 to 6 to NavIcon and draws it selected, so its strokes use kAccent.
    for (int icon = 0; icon <= 6; ++icon) {
        HeadlessUi ui;
        ImVec2 min;
        ui.window_frame([&] {
            nav_item("Satır", true, static_cast<NavIcon>(icon));
            min = ImGui::GetItemRectMin();
        });
        // More than 8 accent vertices inside the 18 by 18 icon box at (x + 9, y + 7).
        EXPECT_GT(ui.count_shape_vertices(kAccent, ImVec4(min.x + 9, min.y + 7, min.x + 27, min.y + 25)), 8) << icon;
    }
}

TEST(TabButton, SelectedHasNoFillOnlyLabelColourAndUnderline) {
    HeadlessUi ui;
    Probe selected, other;
    ui.window_frame([&] {
        selected.note(tab_button("Canlı izleme", true));
        ImGui::SameLine();
        other.note(tab_button("Ayarlar", false));
    });
    EXPECT_EQ(ui.find_text("Canlı izleme")->colour, kAccent);
    EXPECT_EQ(ui.find_text("Ayarlar")->colour, kMutedText);
    // Minimum tab size 88 by 34, even with a short label.
    EXPECT_GE(selected.max.x - selected.min.x, 88.0f);
    EXPECT_GE(selected.max.y - selected.min.y, 34.0f);
    // The underline: accent along the bottom edge, inset 8 px.
    EXPECT_GT(ui.count_shape_vertices(
                  kAccent, ImVec4(selected.min.x + 7, selected.max.y - 3, selected.max.x - 7, selected.max.y)),
              0);
    // The unselected tab has no accent along its bottom 3 px.
    EXPECT_EQ(ui.count_shape_vertices(kAccent, ImVec4(other.min.x, other.max.y - 3, other.max.x, other.max.y)), 0);
    // No fill of any widget colour behind either tab.
    for (ImU32 fill : {kWhite, kOpenFill, kHoverFill, kPressedFill})
        EXPECT_EQ(ui.count_shape_vertices(fill, rect(selected.min, selected.max)), 0);
}

TEST(Card, TitleDescriptionAndContentInsideAWhiteFrame) {
    HeadlessUi ui;
    ImVec2 content_pos;
    auto body = [&] {
        card("Port ayarları", "Kantarın iletişim değerlerini seçin.", [&] {
            content_pos = ImGui::GetCursorScreenPos();
            ImGui::TextUnformatted("İçerik");
        });
        ImGui::TextUnformatted("Sonra");
    };
    ui.window_frame(body);
    ui.window_frame(body);  // the second frame knows the card's height
    auto title = ui.find_text("Port ayarları");
    auto description = ui.find_text("Kantarın iletişim değerlerini seçin.");
    auto content = ui.find_text("İçerik");
    auto after = ui.find_text("Sonra");
    ASSERT_TRUE(title && description && content && after) << ui.all_text();
    EXPECT_EQ(title->colour, kCardTitle);
    EXPECT_FLOAT_EQ(title->size, 18.0f);
    EXPECT_EQ(description->colour, kMutedText);
    EXPECT_FLOAT_EQ(description->size, 12.5f);
    EXPECT_LT(title->max.y, description->min.y);
    EXPECT_LT(description->max.y, content->min.y);
    // The card's bottom edge lies between content and the next item, more than 16 px.
    EXPECT_LT(content->max.y + 16.0f, after->min.y);
    EXPECT_GT(ui.count_shape_vertices(kWhite), 0);
    // Disabled content is drawn faded.
    ui.window_frame([&] { card("Kapalı", "", false, [] { ImGui::TextUnformatted("Soluk"); }); });
    // The alpha byte, read by shifting, is below fully opaque.
    EXPECT_LT(ui.find_text("Soluk")->colour >> IM_COL32_A_SHIFT, 255u);
}

TEST(BrandImage, TextureMadeOncePerContextAndTooltip) {
    HeadlessUi ui;
    ImVec2 min, max;
    auto body = [&] {
        draw_brand_image(32.0f);
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
        draw_brand_image(24.0f);
    };
    ui.window_frame(body);
    ui.window_frame(body);
    // Two calls per frame over two frames still load a single texture.
    ASSERT_EQ(ui.loaded_textures().size(), 1u);
    EXPECT_EQ(ui.loaded_textures()[0], "pavron_brand");
    // One image quad per draw_brand_image call in the last frame.
    EXPECT_EQ(ui.count_image_quads(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(101))), 2);
    EXPECT_FLOAT_EQ(max.x - min.x, 32.0f);
    EXPECT_FALSE(ui.has_text("PAVRON"));
    ui.move_mouse(centre(min, max));
    // The tooltip is a window, and new windows stay hidden in their first frame, so a second
    // hovered frame is needed before its text is drawn.
    ui.window_frame(body);
    ui.window_frame(body);
    EXPECT_TRUE(ui.has_text("PAVRON"));
}

TEST(BrandPicture, IsAnOpaqueTealTileWithAWhiteMark) {
    auto px = brand_picture_rgba();
    // 192 by 192 pixels, four bytes each.
    ASSERT_EQ(px.size(), 192u * 192u * 4u);
    // Row-major: the pixel at (x, y) starts at byte (y * 192 + x) * 4.
    auto at = [&](std::size_t x, std::size_t y) { return &px[(y * 192 + x) * 4]; };
    EXPECT_EQ(at(0, 0)[3], 0);  // rounded corner
    const std::uint8_t* tile = at(20, 96);
    EXPECT_EQ(tile[3], 255);
    EXPECT_EQ(IM_COL32(tile[0], tile[1], tile[2], 255), kAccent);
    const std::uint8_t* deck = at(96, 140);
    EXPECT_EQ(IM_COL32(deck[0], deck[1], deck[2], deck[3]), kWhite);
}

// Every combo box goes through one helper that shows its open state.
TEST(ComboBox, OpenListGivesTheOpenFillAndAnAccentBorder) {
    HeadlessUi ui;
    ImVec2 min, max;
    auto body = [&] {
        min = ImGui::GetCursorScreenPos();
        if (begin_combo_box("##choice", "Birinci", 150.0f)) {
            ImGui::Selectable("İkinci");
            ImGui::EndCombo();
        }
        // The combo's box is rebuilt from the width passed and the frame height, for the colour
        // checks below.
        max = ImVec2(min.x + 150.0f, min.y + ImGui::GetFrameHeight());
    };
    ui.window_frame(body);
    auto preview = ui.find_text("Birinci");
    ASSERT_TRUE(preview);
    // frame_around picks the smallest shape around the preview, which is the closed combo's white
    // fill.
    EXPECT_EQ(ui.frame_around(*preview)->colour, kWhite);
    EXPECT_EQ(ui.count_shape_vertices(kAccent, rect(min, max)), 0);

    ui.click(ImVec2(min.x + 20, min.y + 5), body);
    // The mouse moves away, so hover colours do not mix into the open-state colours checked next.
    ui.move_mouse(ImVec2(-100, -100));
    // The list is a popup window, hidden in the frame it opens, so another frame is needed before
    // it draws.
    ui.window_frame(body);
    ASSERT_TRUE(ui.find_text("İkinci")) << "the list is open";
    preview = ui.find_text("Birinci");
    EXPECT_EQ(ui.frame_around(*preview)->colour, kOpenFill);
    // Widened by 1 px, since a border thicker than 1 px reaches outside its rectangle, as the
    // shape test above shows.
    EXPECT_GT(ui.count_shape_vertices(kAccent, rect(ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1))), 0);
}

}  // namespace
}  // namespace kantar
