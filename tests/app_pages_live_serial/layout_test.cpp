/*
 * Tests the scale UI's outer frame through the headless ImGui driver: the switch between the wide
 * and narrow layouts at 900 points, the settings tab row and action bar, draft marks, save and
 * undo feedback, disabled actions while a worker stops, recovery from exceptions thrown inside
 * page drawing, the page table, the wrap row and the brand header. Each LayoutTest owns a
 * PageFixture and a `body` that draws the scale with draw_scale_ui. Tests change the slot's fields
 * directly and run frames so the drawing catches up. They then read the drawn texts, colours and
 * positions, or click a text's centre and check what changed in the slot.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <imgui_internal.h>

#include "app/controller/tasks.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/pages/layout.hpp"
#include "app/ui/pages/page_helpers.hpp"
#include "app/ui/pages/page_table.hpp"
#include "app_pages_live_serial/page_fixture.hpp"

namespace kantar {
namespace {

using testing::centre_of;
using testing::click_at;
using testing::PageFixture;

// Texts drawn by windows whose name starts with the panel's.
bool panel_drew(const testing::HeadlessUi& ui, std::string_view panel) {
    // Matching by prefix lets the bare prefix "settings_navigation##" in the negative checks match
    // any scale's window, while the positive checks name the scale's own suffix.
    for (const auto& t : ui.texts())
        if (t.window.starts_with(panel)) return true;
    return false;
}

// The fixture's default display is wide; a later test checks that the save button ends within 200
// points of x = 1280.
struct LayoutTest : ::testing::Test {
    PageFixture f;
    bool drawn = false;
    // The result of draw_scale_ui is kept in `drawn`, so tests can see whether the scale drew at
    // all, which matters after a panic stops it.
    std::function<void()> body = [this] { drawn = draw_scale_ui(*f.slot, f.ui.context(), "Kantar İki"); };

    // Several frames run after each change so the headless UI settles before anything is read;
    // most checks follow a call to this.
    void frames(int n = 5) {
        for (int i = 0; i < n; ++i) f.ui.frame(body);
    }
    // An ASSERT inside a void helper only returns from the helper, so a missing text is reported
    // but the calling test goes on to its next step.
    void click_text(std::string_view text) {
        auto t = testing::find_exact(f.ui, text);
        ASSERT_TRUE(t) << text << "\n" << f.ui.all_text();
        click_at(f.ui, centre_of(*t), body);
    }
};

// The switch is inclusive: exactly 900 points wide is still the wide layout, and 899.5 is already
// narrow.
TEST_F(LayoutTest, WideLayoutFromExactly900PointsNarrowBelow) {
    f.ui.set_display_size(ImVec2(900.0f, 700.0f));
    frames();
    EXPECT_TRUE(drawn);
    // Wide: the scale's name and the page title, no tabs.
    EXPECT_TRUE(f.ui.has_text("Kantar İki"));
    auto title = f.ui.find_text("Canlı izleme");
    ASSERT_TRUE(title);
    // In the wide layout, the page title is drawn in the scale's navigation window at 23 pt, and
    // there is no "Ayarlar" tab.
    EXPECT_TRUE(title->window.starts_with("main_navigation##kantar2")) << title->window;
    EXPECT_NEAR(title->size, 23.0f, 0.5f);
    EXPECT_FALSE(f.ui.has_text("Ayarlar"));

    // Half a point below the switch, the tab row replaces the header, so the scale's name
    // disappears.
    f.ui.set_display_size(ImVec2(899.5f, 700.0f));
    frames();
    EXPECT_TRUE(f.ui.has_text("Ayarlar"));
    EXPECT_TRUE(f.ui.has_text("Kayıtlar"));
    EXPECT_FALSE(f.ui.has_text("Kantar İki"));
    // The live tab is selected: teal; the others muted.
    EXPECT_EQ(f.ui.find_text("Canlı izleme")->colour, kAccent);
    EXPECT_EQ(f.ui.find_text("Ayarlar")->colour, kMutedText);
}

TEST_F(LayoutTest, NarrowTabsLeadToTheSettingsPagesAndOnlyThoseHaveTheActionBar) {
    f.ui.set_display_size(ImVec2(800.0f, 700.0f));
    frames();
    EXPECT_FALSE(panel_drew(f.ui, "settings_navigation##"));
    EXPECT_FALSE(panel_drew(f.ui, "settings_action_bar##"));

    // The "Ayarlar" tab always leads to the first settings page, SerialConnection, even when
    // another settings page was shown before.
    click_text("Ayarlar");
    EXPECT_EQ(f.slot->ui.page, Page::SerialConnection);
    frames();
    EXPECT_TRUE(panel_drew(f.ui, "settings_navigation##kantar2"));
    EXPECT_TRUE(panel_drew(f.ui, "settings_action_bar##kantar2"));

    // "Ayarlar" stays selected on every settings page and leads back to the first.
    for (Page page : {Page::SerialConnection, Page::PacketParsing, Page::HttpServer, Page::GeneralSettings}) {
        // The page is set directly, without a click, so the check shows that the tab's colour
        // depends only on which page is current.
        f.slot->ui.page = page;
        frames(2);
        auto tab = f.ui.find_text("Ayarlar");
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->colour, kAccent) << static_cast<int>(page);
    }
    // "Paket ayrıştırma" is clicked in the settings tab row drawn on the narrow settings page.
    // Clicking "Ayarlar" afterwards goes back to SerialConnection, not to the page last used.
    click_text("Paket ayrıştırma");
    EXPECT_EQ(f.slot->ui.page, Page::PacketParsing);
    click_text("Ayarlar");
    EXPECT_EQ(f.slot->ui.page, Page::SerialConnection);

    click_text("Kayıtlar");
    EXPECT_EQ(f.slot->ui.page, Page::Logs);
    frames();
    EXPECT_FALSE(panel_drew(f.ui, "settings_navigation##"));
    EXPECT_FALSE(panel_drew(f.ui, "settings_action_bar##"));

    // The wide layout never has the settings tab row.
    f.ui.set_display_size(ImVec2(1280.0f, 800.0f));
    f.slot->ui.page = Page::PacketParsing;
    frames();
    EXPECT_FALSE(panel_drew(f.ui, "settings_navigation##"));
    EXPECT_TRUE(panel_drew(f.ui, "settings_action_bar##kantar2"));
}

// Changing one setting makes the draft differ from the saved settings. The wide layout marks this
// with a "Taslak" badge; at 760 points it becomes the "• Taslak" note. Both are drawn in the same
// amber.
TEST_F(LayoutTest, DraftMarksInBothLayouts) {
    f.slot->draft.baud_rate = 19200;
    frames();
    auto badge = f.ui.find_text("Taslak");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->colour, rgb(142, 86, 16));
    f.ui.set_display_size(ImVec2(760.0f, 600.0f));
    frames();
    auto note = f.ui.find_text("• Taslak");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->colour, rgb(142, 86, 16));
}

TEST_F(LayoutTest, ActionBarFeedbackFollowsTheDraftAndTheLastSave) {
    f.slot->ui.page = Page::SerialConnection;
    frames();
    EXPECT_TRUE(f.ui.has_text("Bu kantarın ayarları güncel."));
    EXPECT_EQ(f.ui.find_text("Bu kantarın ayarları güncel.")->colour, kMutedText);

    // Without changes "Değişiklikleri geri al" does nothing.
    const Config before = f.slot->draft;
    // When the draft equals the saved settings, undo leaves the draft exactly as it was.
    click_text("Değişiklikleri geri al");
    EXPECT_EQ(f.slot->draft, before);

    // A save that is refused: its error stays until the draft changes.
    f.slot->draft.auto_start_serial = true;  // no port chosen: refused
    frames();
    EXPECT_TRUE(f.ui.has_text("Değişiklikler yalnızca bu kantara uygulanır"));
    click_text("Kaydet ve uygula");
    // last_save is set even when the save is refused; its outcome holds the failure, and its
    // message is drawn in amber.
    ASSERT_TRUE(f.slot->apply.last_save);
    ASSERT_FALSE(f.slot->apply.last_save->outcome);
    frames();
    EXPECT_TRUE(f.ui.has_text("Kaydedilemedi"));
    auto error = f.ui.find_text("Otomatik seri bağlantı için COM portu seçin.");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->colour, rgb(142, 86, 16));

    // The failure stays tied to the draft it was made for. Changing the baud rate hides it, and
    // restoring the old rate (257) brings it back, because the draft again matches the refused
    // one.
    f.slot->draft.baud_rate = 4800;
    frames();
    EXPECT_FALSE(f.ui.has_text("Kaydedilemedi"));
    EXPECT_TRUE(f.ui.has_text("Değişiklikler yalnızca bu kantara uygulanır"));
    f.slot->draft.baud_rate = before.baud_rate;
    frames();
    EXPECT_TRUE(f.ui.has_text("Kaydedilemedi"));

    // Undo: back to the saved settings, the last save forgotten.
    click_text("Değişiklikleri geri al");
    EXPECT_EQ(f.slot->draft, f.slot->saved);
    EXPECT_FALSE(f.slot->apply.last_save);
    frames();
    EXPECT_TRUE(f.ui.has_text("Bu kantarın ayarları güncel."));

    // A save that succeeds shows its feedback in green, until the draft changes.
    f.slot->draft.baud_rate = 19200;
    frames();
    click_text("Kaydet ve uygula");
    ASSERT_TRUE(f.slot->apply.last_save && f.slot->apply.last_save->outcome);
    EXPECT_EQ(f.slot->saved.baud_rate, 19200u);
    frames();
    // The expected text comes from apply_feedback_text, so only the colour is fixed here: green
    // after a successful save.
    auto feedback = f.ui.find_text(apply_feedback_text(f.slot->apply));
    ASSERT_TRUE(feedback) << f.ui.all_text();
    EXPECT_EQ(feedback->colour, rgb(28, 110, 75));
    // With the phase forced to Failed, the same feedback line turns amber. Its colour follows the
    // apply phase, not the save's outcome.
    f.slot->apply.phase = ApplyPhase::Failed;
    f.slot->apply.detail = "Kaydedildi, seri bağlantıya uygulanamadı: yok";
    frames();
    EXPECT_EQ(f.ui.find_text(apply_feedback_text(f.slot->apply))->colour, rgb(142, 86, 16));
}

// Either the serial or the HTTP worker stopping on its own is enough to disable both action
// buttons; the loop tries each one alone.
TEST_F(LayoutTest, WhileAWorkerStopsBothButtonsAreDisabled) {
    f.slot->ui.page = Page::GeneralSettings;
    f.slot->draft.baud_rate = 19200;
    for (bool serial : {true, false}) {
        f.slot->serial.stopping = serial;
        f.slot->http.stopping = !serial;
        frames();
        auto busy = f.ui.find_text("Bağlantı işlemi tamamlanıyor…");
        ASSERT_TRUE(busy);
        EXPECT_EQ(busy->colour, kMutedText);
        // Drawn faded, and clicks do nothing.
        EXPECT_NE(f.ui.find_text("Kaydet ve uygula")->colour, kWhite);
        click_text("Kaydet ve uygula");
        click_text("Değişiklikleri geri al");
        EXPECT_FALSE(f.slot->apply.last_save);
        EXPECT_EQ(f.slot->draft.baud_rate, 19200u);
    }
    // Once neither worker is stopping, the busy line goes and the save label is white again, which
    // shows the fading came only from the stopping flags.
    f.slot->serial.stopping = f.slot->http.stopping = false;
    frames();
    EXPECT_FALSE(f.ui.has_text("Bağlantı işlemi tamamlanıyor…"));
    EXPECT_EQ(f.ui.find_text("Kaydet ve uygula")->colour, kWhite);
    // The undo button sits left of the save button, both at the right edge.
    EXPECT_LT(f.ui.find_text("Değişiklikleri geri al")->max.x, f.ui.find_text("Kaydet ve uygula")->min.x);
    EXPECT_GT(f.ui.find_text("Kaydet ve uygula")->max.x, 1280.0f - 200.0f);
}

// A page that throws deep inside windows, tables, groups and scopes.
void throwing_page(ScaleSlot&) {
    ImGui::PushStyleColor(ImGuiCol_Text, kAccent);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 1));
    ImGui::PushID("deep");
    ImGui::BeginChild("inner", ImVec2(200, 200), true);
    ImGui::BeginGroup();
    ImGui::BeginDisabled();
    ImGui::PushFont(theme_font(FontFamily::Monospace, 13.0f));
    ImGui::PushTextWrapPos(100.0f);
    ImGui::PushItemWidth(50.0f);
    if (ImGui::BeginTable("t", 2)) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted("yarım");
        ImGui::BeginChild("deeper", ImVec2(50, 50));
        throw std::runtime_error("sayfa çizilemedi");
    }
}

// A page that throws inside an open popup list, in a settings page's frame.
void throwing_popup_page(ScaleSlot&) {
    ImGui::OpenPopup("liste");
    if (ImGui::BeginPopup("liste")) {
        ImGui::PushStyleColor(ImGuiCol_Text, kAccent);
        throw 42;  // no message: the default panic text
    }
}

TEST_F(LayoutTest, APanicInsideAnOpenListUsesTheDefaultTextAndUnwindsThePopup) {
    f.slot->ui.page = Page::PacketParsing;
    frames();
    bool result = true;
    // The throwing function is passed as draw_scale_ui's fourth argument in place of the page. The
    // checks inside the frame run right after it returns, before the frame ends.
    f.ui.frame([&] {
        result = draw_scale_ui(*f.slot, f.ui.context(), "Kantar İki", throwing_popup_page);
        // Only the implicit window is left, and no popup remains begun. A leftover popup would
        // break the end of the frame and every scale drawn after it.
        EXPECT_EQ(GImGui->CurrentWindowStack.Size, 1);
        EXPECT_EQ(GImGui->BeginPopupStack.Size, 0);
    });
    EXPECT_FALSE(result);
    ASSERT_TRUE(f.slot->fatal_error);
    EXPECT_EQ(*f.slot->fatal_error,
              "Bu kantarın kontrolü durduruldu: Beklenmedik işlem hatası. Diğer kantarlar çalışmaya devam eder. "
              "Günlüğü inceleyip uygulamayı yeniden açın.");
    // Another scale still draws in the same context.
    PageFixture other(3);
    bool other_drawn = false;
    f.ui.frame([&] {
        // A scale stopped by a panic keeps returning false on later frames without drawing.
        EXPECT_FALSE(draw_scale_ui(*f.slot, f.ui.context(), "Kantar İki"));
        other_drawn = draw_scale_ui(*other.slot, f.ui.context(), "Kantar Üç");
    });
    EXPECT_TRUE(other_drawn);
    EXPECT_TRUE(f.ui.has_text("Kantar Üç"));
    EXPECT_FALSE(other.slot->fatal_error);
}

TEST_F(LayoutTest, APanicWhileDrawingStopsTheScaleAndTheFrameStillEnds) {
    f.slot->ui.page = Page::SerialConnection;
    frames();
    const ImGuiContext& g = *f.ui.context();
    // The stack sizes after normal frames are the baseline that the unwinding must restore
    // exactly.
    const int colours = g.ColorStack.Size, vars = g.StyleVarStack.Size, fonts = g.FontStack.Size;

    bool result = true;
    f.ui.frame([&] {
        result = draw_scale_ui(*f.slot, f.ui.context(), "Kantar İki", throwing_page);
        // Back at the outer level: the stacks as they were.
        EXPECT_EQ(GImGui->CurrentWindowStack.Size, 1);  // the implicit window only
        EXPECT_EQ(GImGui->ColorStack.Size, colours);
        EXPECT_EQ(GImGui->StyleVarStack.Size, vars);
        EXPECT_EQ(GImGui->FontStack.Size, fonts);
        EXPECT_EQ(GImGui->DisabledStackSize, 0);
        EXPECT_EQ(GImGui->GroupStack.Size, 0);
    });
    EXPECT_FALSE(result);
    ASSERT_TRUE(f.slot->fatal_error);
    const std::string expected =
        "Bu kantarın kontrolü durduruldu: sayfa çizilemedi. Diğer kantarlar çalışmaya devam eder. Günlüğü "
        "inceleyip uygulamayı yeniden açın.";
    EXPECT_EQ(*f.slot->fatal_error, expected);
    // The panic is also logged as the first event, at Error level, containing the same message as
    // fatal_error.
    ASSERT_FALSE(f.slot->events.empty());
    EXPECT_EQ(f.slot->events.front().level, LogLevel::Error);
    EXPECT_NE(f.slot->events.front().text.find(expected), std::string::npos);

    // Later frames draw none of the scale's panels but still poll its tasks.
    f.slot->options.com_scan_body = [](Sender<PortListResult> out) {
        PortListEntry entry;
        entry.port_name = "/dev/ttyKANTAR9";
        (void)out.try_send(PortListResult(std::vector<PortListEntry>{entry}));
    };
    start_com_scan(*f.slot);
    ASSERT_TRUE(f.slot->com_scan_task);
    // The 20 s deadline keeps a task that never finishes from hanging the test; the 5 ms sleep
    // gives the scan's thread time to run between frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (f.slot->com_scan_task && std::chrono::steady_clock::now() < deadline) {
        f.ui.frame(body);
        EXPECT_FALSE(drawn);
        EXPECT_TRUE(f.ui.texts().empty()) << f.ui.all_text();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(f.slot->com_scan_task);
    EXPECT_EQ(f.slot->fleet->port_list, std::vector<std::string>{"/dev/ttyKANTAR9"});
}

// The table is fixed: six pages in this order, with Live and Logs outside the settings group.
// page_entry must return a reference to the table row itself, which is checked by comparing
// addresses, and each row needs a draw function.
TEST(PageTable, EveryPageOnceInOrderWithItsTitleAndGroup) {
    const struct {
        Page page;
        std::string_view title;
        bool settings;
    } expected[] = {
        {Page::Live, "Canlı izleme", false},
        {Page::SerialConnection, "Seri bağlantı", true},
        {Page::PacketParsing, "Paket ayrıştırma", true},
        {Page::HttpServer, "HTTP sunucusu", true},
        {Page::GeneralSettings, "Genel ayarlar", true},
        {Page::Logs, "Kayıtlar", false},
    };
    ASSERT_EQ(page_table().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const PageEntry& row = page_table()[i];
        EXPECT_EQ(row.page, expected[i].page) << i;
        EXPECT_EQ(&page_entry(row.page), &row) << i;
        EXPECT_EQ(page_title(row.page), expected[i].title) << i;
        EXPECT_EQ(is_settings_page(row.page), expected[i].settings) << i;
        EXPECT_NE(row.draw, nullptr) << i;
    }
}

// For every page in the table, the wide header shows the page's title as an exact text match.
TEST_F(LayoutTest, TheWideHeaderNamesEveryPageByItsTitle) {
    f.ui.set_display_size(ImVec2(1280.0f, 800.0f));
    for (const PageEntry& page : page_table()) {
        f.slot->ui.page = page.page;
        frames(2);
        EXPECT_TRUE(testing::find_exact(f.ui, page.title)) << page.title << "\n" << f.ui.all_text();
    }
}

// A row of centred items ends right below its tallest item wherever it is
// drawn, also above the screen's top edge, where a page scrolled down puts it.
TEST(WrapRow, EndsBelowItsItemsAlsoAboveTheScreensTopEdge) {
    // The row's end is measured from the window's own cursor. Window tops of 100, -60 and -400
    // check that nothing is clamped at the screen's top edge.
    testing::HeadlessUi ui;
    for (float window_top : {100.0f, -60.0f, -400.0f}) {
        SCOPED_TRACE(window_top);
        float row_top = 0.0f, after = 0.0f;
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, window_top));
            ImGui::SetNextWindowSize(ImVec2(600.0f, 800.0f));
            ImGui::Begin("row_window", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            row_top = ImGui::GetCursorScreenPos().y;
            {
                // The label is only kBodySize tall and the badge kBadgeHeight, so the row must end
                // below the taller badge. Leaving the inner scope ends the row before `after` is
                // read.
                WrapRow row(kBadgeHeight);
                row.next(label_width("TARTIM DEĞERİ"), kBodySize);
                colour_text("TARTIM DEĞERİ", kMutedText, 0.0f, false);
                row.next(badge_width("Güncel"), kBadgeHeight);
                status_badge("Güncel", BadgeTone::Success);
            }
            after = ImGui::GetCursorScreenPos().y;
            ImGui::End();
        });
        EXPECT_FLOAT_EQ(after - row_top, kBadgeHeight + ImGui::GetStyle().ItemSpacing.y);
    }
}

// The brand word is 18 pt in the header's dark text colour, and the muted subtitle lies entirely
// below it.
TEST(BrandHeader, WordAndSubtitle) {
    testing::HeadlessUi ui;
    ui.window_frame([] { brand_header(); });
    auto word = ui.find_text("PAVRON");
    auto subtitle = ui.find_text("Kantar çalışma alanı");
    ASSERT_TRUE(word && subtitle);
    EXPECT_EQ(word->colour, rgb(37, 49, 63));
    EXPECT_NEAR(word->size, 18.0f, 0.5f);
    EXPECT_EQ(subtitle->colour, kMutedText);
    EXPECT_LT(word->max.y, subtitle->min.y);
}

}  // namespace
}  // namespace kantar
