// The fleet's navigation through the headless driver: side panel or top bar
// by width, the scale cards, the draft suffix, the message, the stopping panel.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/fleet/management.hpp"
#include "app/fleet/navigation.hpp"
#include "app/ui/text_fit.hpp"
#include "app_fleet/fleet_rig.hpp"
#include "settings/paths.hpp"

namespace kantar::testing {
namespace {

// Runs the same two-scale fleet at 900 and 899 px wide so both sides of the cutoff are checked:
// the panel heading and workspace label appear only at 900, while the manage button and the bar's
// word appear at both widths.
TEST(FleetNavigation, SidePanelFrom900PxTopBarBelow) {
    for (const float width : {900.0f, 899.0f}) {
        SCOPED_TRACE(width);
        RigOptions o;
        o.display_size = ImVec2(width, 700.0f);
        FleetRig rig(o);
        auto app = two_scales(rig);
        rig.run_frame(*app);
        rig.run_frame(*app);
        const bool side = width >= 900.0f;
        EXPECT_EQ(rig.ui().has_text("KANTARLAR"), side);
        EXPECT_EQ(rig.ui().has_text("Kantar çalışma alanı"), side);
        EXPECT_TRUE(rig.ui().has_text("Kantarları yönet"));
        EXPECT_TRUE(rig.ui().has_text("PAVRON"));
        // The side panel's white fill covers x 0..220 below the top bar's height.
        const int white = rig.ui().count_shape_vertices(IM_COL32(255, 255, 255, 255), ImVec4(0, 120, 220, 700));
        // White in that strip only comes from the side panel, so at 899 px no white vertex may be
        // there.
        EXPECT_EQ(white > 0, side);
        if (side) {
            // The teal selection bar is looked for in the same 220 px strip, this time from the
            // top of the window.
            EXPECT_GT(rig.ui().count_shape_vertices(kNavTeal, ImVec4(0, 0, 220, 700)), 0) << "selection bar";
            auto card = rig.ui().find_text("Bir");
            ASSERT_TRUE(card);
            EXPECT_EQ(rgb_of(card->colour), kNavTeal) << "selected card's name in teal";
            auto other = rig.ui().find_text("İki");
            ASSERT_TRUE(other);
            EXPECT_EQ(rgb_of(other->colour), kNavSlate);
        }
    }
}

TEST(FleetNavigation, CardClickSelectsAndKeepsTheEditedName) {
    FleetRig rig;
    auto app = two_scales(rig);
    rig.run_frame(*app);
    // The draft is typed straight into the app while the first scale is selected; it is never
    // committed before the click.
    app->name_draft = "Bir yeni";
    ASSERT_TRUE(rig.click_text(*app, "İki"));
    EXPECT_EQ(app->selected, 1u);
    // The typed draft must outlive the switch: it is kept in pending_names, and name_draft is then
    // loaded from the newly selected scale.
    EXPECT_EQ(app->pending_names.at(1), "Bir yeni");
    EXPECT_EQ(app->name_draft, "İki");
    EXPECT_TRUE(rig.ui().has_text("Kapalı · Taslak")) << "scale 1's card shows the draft suffix";
}

// Clicking the settings entry switches the page at once, but the sub-menu rows only appear in the
// frame drawn after the click.
TEST(FleetNavigation, SettingsOpensTheSerialPageAndItsSubMenu) {
    FleetRig rig;
    auto app = two_scales(rig);
    rig.run_frame(*app);
    // The sub-menu row is absent on the default page, so its later appearance is caused by the
    // settings click.
    EXPECT_FALSE(rig.ui().has_text("Paket ayrıştırma"));
    ASSERT_TRUE(rig.click_text(*app, "Ayarlar"));
    EXPECT_EQ(app->slots[0]->ui.page, Page::SerialConnection);
    rig.run_frame(*app);
    for (const char* row : {"Seri bağlantı", "Paket ayrıştırma", "HTTP sunucusu", "Genel ayarlar"})
        EXPECT_TRUE(rig.ui().has_text(row)) << row;
    ASSERT_TRUE(rig.click_text(*app, "HTTP sunucusu"));
    EXPECT_EQ(app->slots[0]->ui.page, Page::HttpServer);
    ASSERT_TRUE(rig.click_text(*app, "Kayıtlar"));
    EXPECT_EQ(app->slots[0]->ui.page, Page::Logs);
    rig.run_frame(*app);
    EXPECT_FALSE(rig.ui().has_text("Paket ayrıştırma"));
}

TEST(FleetNavigation, LongNamesAreCutByCharactersAndWidth) {
    const std::string long_name = "Çok uzun adlı giriş kantarı ğüşiöç numara bir";  // 45 characters
    // count_chars counts characters, not bytes; the name has multi-byte letters, so its byte
    // length is larger than 45.
    ASSERT_EQ(count_chars(long_name), 45u);
    FleetRig rig;
    rig.write_catalog({{{1, long_name}}, 2});
    auto app = rig.make_fleet();
    rig.run_frame(*app);
    // The card cuts the name by width and ends it with "…"; hovering the start of the name brings
    // up a tooltip with the full name.
    EXPECT_FALSE(rig.ui().has_text(long_name)) << "the card cuts it";
    EXPECT_TRUE(rig.ui().has_text("…"));
    EXPECT_TRUE(rig.hover_text(*app, "Çok uzun"));
    EXPECT_TRUE(rig.ui().has_text(long_name)) << "the tooltip shows it whole";

    // The navigation row text is the name cut to 32 characters, followed by " · " and the status.
    const std::string row = fleet_navigation_item_text(*app, 0);
    EXPECT_EQ(row, truncate_chars(long_name, 32) + " · Kapalı");
    // The cut counts characters, so a multi-byte letter is never split and the prefix is exactly
    // 32 characters long.
    EXPECT_EQ(count_chars(truncate_chars(long_name, 32)), 32u);

    // Changing a setting in the slot's draft also marks the scale as drafted, so " · Taslak" is
    // appended after the status, just as a pending name does.
    app->slots[0]->draft.baud_rate = 4800;
    EXPECT_TRUE(fleet_navigation_item_text(*app, 0).ends_with(" · Kapalı · Taslak"));

    // 800 px is below the 900 px cutoff, so this fleet shows the top bar, whose combo preview
    // keeps only 25 characters.
    RigOptions narrow;
    narrow.display_size = ImVec2(800.0f, 700.0f);
    FleetRig top(narrow);
    top.write_catalog({{{1, long_name}}, 2});
    auto app2 = top.make_fleet();
    top.run_frame(*app2);
    EXPECT_TRUE(top.ui().has_text(truncate_chars(long_name, 25))) << "the combo shows 25 characters";
}

TEST(FleetNavigation, TopBarComboSelectsLikeACard) {
    RigOptions narrow;
    narrow.display_size = ImVec2(800.0f, 700.0f);
    FleetRig rig(narrow);
    auto app = two_scales(rig);
    rig.run_frame(*app);
    app->name_draft = "Bir yeni";
    // The preview may show either the draft or the saved name, so whichever of the two is drawn is
    // clicked to open the list.
    ASSERT_TRUE(rig.click_text(*app, "Bir yeni") || rig.click_text(*app, "Bir"));
    rig.run_frame(*app);
    // Rows in the open list carry the name plus the status, which tells them apart from the bare
    // name in the preview.
    ASSERT_TRUE(rig.ui().has_text("İki · Kapalı")) << rig.ui().all_text();
    ASSERT_TRUE(rig.click_text(*app, "İki · Kapalı"));
    EXPECT_EQ(app->selected, 1u);
    // Picking a scale from the combo keeps the unsaved name exactly as a card click does.
    EXPECT_EQ(app->pending_names.at(1), "Bir yeni");
}

// Scale names are the user's text: the top bar's combo and its list show them
// as they stand ("##", "###" and "%" included, which the toolkit would read
// as ids and formats) with status and draft marker, and each row selects its
// own scale.
TEST(FleetNavigation, NamesWithHashesAndPercentsShowWholeInTheTopBar) {
    RigOptions narrow;
    narrow.display_size = ImVec2(800.0f, 700.0f);
    FleetRig rig(narrow);
    const std::vector<std::string> names = {"Giriş##gizli", "Çıkış###kantar", "Yedek###kantar", "%s %d %n"};
    rig.write_catalog({{{1, names[0]}, {2, names[1]}, {3, names[2]}, {4, names[3]}}, 5});
    // Scales 2 to 4 get their own configs with HTTP ports 8079 + id, that is 8081, 8082 and 8083;
    // scale 1 keeps the default config.
    for (std::uint64_t id = 2; id <= 4; ++id) {
        Config config;
        config.http_port = static_cast<std::uint16_t>(8079 + id);
        rig.write_config(id, config);
    }
    auto app = rig.make_fleet();
    ASSERT_EQ(app->catalog.profiles.size(), 4u);
    // Only the first scale has a changed draft, so only its row should end with the draft suffix.
    app->slots[0]->draft.baud_rate = 4800;
    // This compares whole strings, so a name that was cut at "##" or expanded as a format would
    // fail the check.
    const auto drawn_exactly = [&](std::string_view text) {
        for (const auto& t : rig.ui().texts())
            if (t.text == text) return true;
        return false;
    };
    rig.run_frame(*app);
    rig.run_frame(*app);
    EXPECT_TRUE(drawn_exactly(names[0])) << "the combo's preview\n" << rig.ui().all_text();
    // Clicking the preview opens the list so that each row can be checked.
    ASSERT_TRUE(rig.click_text(*app, names[0]));
    rig.run_frame(*app);
    for (const std::string& row :
         {names[0] + " · Kapalı · Taslak", names[1] + " · Kapalı", names[2] + " · Kapalı", names[3] + " · Kapalı"})
        EXPECT_TRUE(drawn_exactly(row)) << row << "\n" << rig.ui().all_text();

    // The order 2, 1, 3 switches between the two names that share "###kantar"; if both rows got
    // the same id, one click would select the wrong scale.
    for (const std::size_t index : {2u, 1u, 3u}) {
        SCOPED_TRACE(names[index]);
        // A selection closes the list, so it is reopened by clicking the current preview; this is
        // skipped while the rows are still drawn.
        if (!rig.ui().has_text(names[index] + " · Kapalı")) {
            ASSERT_TRUE(rig.click_text(*app, names[app->selected])) << "opens the list";
        }
        rig.run_frame(*app);
        ASSERT_TRUE(rig.click_text(*app, names[index] + " · Kapalı"));
        // Indices follow the catalog order, so the row for names[index] must select that same
        // index.
        EXPECT_EQ(app->selected, index);
        rig.run_frame(*app);
        EXPECT_TRUE(drawn_exactly(names[index])) << rig.ui().all_text();
    }
}

// The top bar's word "PAVRON", the scale combo and the manage button share
// one centre line (the picture is checked by the screenshot suite).
TEST(FleetNavigation, TopBarItemsShareOneCentreLine) {
    RigOptions narrow;
    narrow.display_size = ImVec2(800.0f, 700.0f);
    FleetRig rig(narrow);
    auto app = two_scales(rig);
    rig.run_frame(*app);
    rig.run_frame(*app);
    auto word = rig.ui().find_text("PAVRON");
    auto preview = rig.ui().find_text("Bir");
    auto manage = rig.ui().find_text("Kantarları yönet");
    ASSERT_TRUE(word && preview && manage) << rig.ui().all_text();
    auto combo = rig.ui().frame_around(*preview);
    auto button = rig.ui().frame_around(*manage);
    ASSERT_TRUE(combo && button);
    // The button frame's vertical centre is the reference line; the combo must lie within 1 px of
    // it.
    const float centre = (button->min.y + button->max.y) / 2;
    EXPECT_NEAR((combo->min.y + combo->max.y) / 2, centre, 1.0f) << "combo";
    // Capitals only: their ink is centred on the line's centre within a pixel or so.
    EXPECT_NEAR((word->min.y + word->max.y) / 2, centre, 1.5f) << "PAVRON";
    EXPECT_LT(word->max.x, combo->min.x) << "the word before the combo";
}

TEST(FleetNavigation, MessageShowsInRedWhileTheManageDialogIsClosed) {
    FleetRig rig;
    auto app = two_scales(rig);
    app->message = "Kantar listesi kaydedilemedi.";
    rig.run_frame(*app);
    auto t = rig.ui().find_text("Kantar listesi kaydedilemedi.");
    ASSERT_TRUE(t);
    EXPECT_EQ(rgb_of(t->colour), kMessageRed);
    // With the dialog open, two frames run before the drawn texts are counted.
    app->manage_open = true;
    rig.run_frame(*app);
    rig.run_frame(*app);
    // Now only the dialog's error row shows it.
    int shown = 0;
    for (const auto& d : rig.ui().texts())
        if (d.text.find("Kantar listesi kaydedilemedi.") != std::string::npos) ++shown;
    // Exactly one drawn text contains the message, so the red line in the main window is gone
    // while the dialog shows it.
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(rig.ui().has_text("İşlem tamamlanamadı"));
}

TEST(FleetNavigation, TheMessageTooltipWrapsToTheWindow) {
    // Both a wide and a narrow window are tried, so the wrap width has to follow the window's
    // width.
    for (const float width : {1280.0f, 800.0f}) {
        SCOPED_TRACE(width);
        RigOptions o;
        o.display_size = ImVec2(width, 700.0f);
        FleetRig rig(o);
        auto app = two_scales(rig);
        std::string message = "Uzun ileti:";
        // Forty repeats make a message of about 1170 characters, far too long for one line at
        // either width.
        for (int i = 0; i < 40; ++i) message += " kantar listesi kaydedilemedi";
        app->message = message;
        rig.run_frame(*app);
        ASSERT_TRUE(rig.hover_text(*app, "Uzun ileti"));
        std::vector<DrawnText> lines;
        for (const auto& t : rig.ui().texts())
            if (t.window.starts_with("##Tooltip")) lines.push_back(t);
        ASSERT_GT(lines.size(), 2u) << "wrapped into lines";
        std::string joined;
        for (const auto& t : lines) {
            EXPECT_GE(t.min.x, 0.0f) << t.text;
            EXPECT_LE(t.max.x, width) << t.text;
            joined += t.text + " ";
        }
        // Joining the lines with spaces rebuilds the start of the message, which shows the wrapped
        // lines are the message and not some other text.
        EXPECT_NE(joined.find("Uzun ileti: kantar"), std::string::npos) << "the whole text";
    }
}

TEST(FleetNavigation, TheSelectedCardIsScrolledIntoViewWhenTheSelectionChanges) {
    RigOptions o;
    o.display_size = ImVec2(1280.0f, 600.0f);
    FleetRig rig(o);
    ScaleCatalog catalog;
    // Twenty profiles with ids 1 to 20, so next_id is 21, and card index i shows "Kantar i+1".
    for (std::uint64_t id = 1; id <= 20; ++id) catalog.profiles.push_back({id, "Kantar " + std::to_string(id)});
    catalog.next_id = 21;
    rig.write_catalog(catalog);
    // Every scale besides the first gets its own HTTP port, from 8102 to 8120.
    for (std::uint64_t id = 2; id <= 20; ++id) {
        Config c;
        c.http_port = static_cast<std::uint16_t>(8100 + id);
        rig.write_config(id, c);
    }
    auto app = rig.make_fleet();
    // The list's window and whether a card's name shows inside its visible part.
    const auto list = [&]() -> const ImGuiWindow* {
        for (const ImGuiWindow* w : rig.ui().context()->Windows)
            if (w->Active && std::string_view(w->Name).find("fleet_scale_list") != std::string_view::npos) return w;
        return nullptr;
    };
    const auto card_in_view = [&](const std::string& name) {
        const ImGuiWindow* w = list();
        if (!w) return false;
        for (const auto& t : rig.ui().texts())
            if (t.text == name && t.min.y >= w->InnerClipRect.Min.y && t.max.y <= w->InnerClipRect.Max.y) return true;
        return false;
    };
    rig.run_frame(*app);
    rig.run_frame(*app);
    ASSERT_TRUE(list());
    ASSERT_TRUE(card_in_view("Kantar 1"));
    // At 600 px tall the list cannot show all twenty cards, so card 18 starts out of view.
    ASSERT_FALSE(card_in_view("Kantar 18")) << "the list is longer than its area";

    // Index 17 is "Kantar 18", since ids start at 1.
    select_scale(*app, 17);
    rig.run_frame(*app);
    rig.run_frame(*app);
    EXPECT_TRUE(card_in_view("Kantar 18"));
    EXPECT_GT(list()->Scroll.y, 0.0f);
    // Near the middle of the area.
    const ImGuiWindow* w = list();
    for (const auto& t : rig.ui().texts()) {
        if (t.text != "Kantar 18") continue;
        const float middle = (w->InnerClipRect.Min.y + w->InnerClipRect.Max.y) / 2;
        // The scroll brings the card to within 48 px of the middle of the visible area, not merely
        // to its edge.
        EXPECT_NEAR(t.min.y, middle, 48.0f);
    }

    // And back up when the first is selected again.
    select_scale(*app, 0);
    rig.run_frame(*app);
    rig.run_frame(*app);
    EXPECT_TRUE(card_in_view("Kantar 1"));
    // Selecting the first card scrolls the list back to exactly 0.
    EXPECT_EQ(list()->Scroll.y, 0.0f);
}

TEST(FleetNavigation, StoppedScaleShowsItsStoppingPanel) {
    FleetRig rig;
    auto app = two_scales(rig);
    select_scale(*app, 1);
    // Setting fatal_error on the selected slot replaces its page with the stopping panel: the
    // error, a note that connections are stopping, and the path of crash.log next to the config
    // file.
    app->slots[1]->fatal_error = "Bu kantarın kontrolü durduruldu: deneme.";
    rig.run_frame(*app);
    EXPECT_TRUE(rig.ui().has_text("Bu kantarın kontrolü durduruldu: deneme."));
    EXPECT_TRUE(rig.ui().has_text("Bu kantarın bağlantıları güvenli biçimde durduruluyor."));
    EXPECT_TRUE(rig.ui().has_text("Hata günlüğü: " + (config_file_path().parent_path() / "crash.log").string()));
    // The navigation still works.
    ASSERT_TRUE(rig.click_text(*app, "Bir"));
    EXPECT_EQ(app->selected, 0u);
}

}  // namespace
}  // namespace kantar::testing
