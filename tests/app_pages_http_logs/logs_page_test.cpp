// The logs page on a real ScaleSlot: empty and no-match texts, pause with
// its snapshots while new entries arrive, the Unicode search, the level
// filter, clearing one tab through the dialog (and closing it without
// clearing), export through the real task, and the virtual list that lays
// out only the rows in view.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/controller/logs.hpp"
#include "app/controller/scale_slot.hpp"
#include "app/ui/pages/logs_page.hpp"
#include "app/ui/theme.hpp"
#include "app_pages_http_logs/page_rig.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using testing::PageRig;

class LogsPage : public ::testing::Test {
protected:
    LogsPage() {
        slot().events.clear();  // the opening lines of the slot
        slot().serial_lines.clear();
    }
    ScaleSlot& slot() { return rig.slot(); }
    void draw() { rig.draw(body); }
    bool click(std::string_view text, int occurrence = 0) { return rig.click_text(text, body, occurrence); }
    int rows_starting(std::string_view prefix) {
        int n = 0;
        for (const auto& t : rig.ui().texts()) n += t.text.starts_with(prefix);
        return n;
    }
    // Shift and the wheel at `pos`, as far sideways as the list goes.
    void wheel_sideways(ImVec2 pos) {
        rig.ui().move_mouse(pos);
        rig.ui().window_frame(body);
        ImGui::SetCurrentContext(rig.ui().context());
        ImGui::GetIO().KeyShift = true;
        ImGui::GetIO().MouseWheel = -100000.0f;
        rig.ui().window_frame(body);
        ImGui::GetIO().KeyShift = false;
    }
    // Types into the search field (focused by a click on its hint or text).
    void search(std::string_view text) {
        slot().ui.search_text = std::string(text);
        draw();
    }

    PageRig rig;
    std::function<void()> body = [this] { show_logs_page(slot()); };
};

TEST_F(LogsPage, EmptyAndNoMatchTexts) {
    slot().ui.logs_tab = 1;
    draw();
    EXPECT_TRUE(rig.find("Henüz kayıt yok. Bağlantı ve veri akışı başladığında burada görünecek."));
    EXPECT_TRUE(rig.find("0 kayıt · en yeni üstte"));
    EXPECT_TRUE(rig.find("Tüm seviyeler"));  // the level filter, on the events tab

    log_event(slot(), "Seri bağlantı açıldı", LogLevel::Info);
    slot().ui.level_filter = 2;
    draw();
    EXPECT_TRUE(rig.find("Aramayla eşleşen kayıt yok. Aramayı veya seviye filtresini değiştirin."));
    EXPECT_TRUE(rig.find("Hata"));

    // Blanks only: an empty query, yet the clear-search button shows.
    slot().ui.level_filter = kAllLevels;
    slot().events.clear();
    search("   ");
    EXPECT_TRUE(rig.find("Henüz kayıt yok."));
    EXPECT_TRUE(rig.find("Aramayı temizle"));
    ASSERT_TRUE(click("Aramayı temizle"));
    EXPECT_EQ(slot().ui.search_text, "");

    // The serial tab has no level filter and ignores it.
    slot().ui.logs_tab = 0;
    slot().ui.level_filter = 2;
    push_serial_line(slot(), "12:00:00.000 ham veri");
    draw();
    EXPECT_FALSE(rig.find("Tüm seviyeler"));
    EXPECT_FALSE(rig.find("Hata"));
    EXPECT_TRUE(rig.find("12:00:00.000 ham veri"));
    EXPECT_TRUE(rig.find("1 kayıt · en yeni üstte"));
}

TEST_F(LogsPage, RowsInTheirLevelColoursNewestFirst) {
    slot().ui.logs_tab = 1;
    log_event(slot(), "bilgi satırı", LogLevel::Info);
    log_event(slot(), "uyarı satırı", LogLevel::Warning);
    log_event(slot(), "hata satırı", LogLevel::Error);
    draw();
    auto info = rig.find("bilgi satırı"), warning = rig.find("uyarı satırı"), error = rig.find("hata satırı");
    ASSERT_TRUE(info && warning && error);
    EXPECT_EQ(testing::rgb_of(info->colour), rgb(37, 49, 63));
    EXPECT_EQ(testing::rgb_of(warning->colour), rgb(142, 86, 16));
    EXPECT_EQ(testing::rgb_of(error->colour), rgb(163, 51, 52));
    EXPECT_LT(error->min.y, warning->min.y);
    EXPECT_LT(warning->min.y, info->min.y);
    // Rows are one fixed step apart: 22 px plus the style's vertical spacing.
    EXPECT_NEAR(info->min.y - warning->min.y, kLogRowHeight + 6.0f, 0.01f);
    EXPECT_NEAR(std::round(info->size), kMonospaceSize, 0.5f);
}

TEST_F(LogsPage, PauseKeepsTheShownRowsWhileNewOnesArrive) {
    slot().ui.logs_tab = 1;
    log_event(slot(), "önce gelen", LogLevel::Info);
    push_serial_line(slot(), "seri önce");
    draw();
    ASSERT_TRUE(click("Duraklat"));
    EXPECT_TRUE(slot().ui.logs_paused);
    EXPECT_EQ(slot().ui.paused_events.size(), 1u);
    EXPECT_EQ(slot().ui.paused_serial_lines.size(), 1u);  // both tabs freeze

    log_event(slot(), "sonra gelen", LogLevel::Warning);
    push_serial_line(slot(), "seri sonra");
    draw();
    EXPECT_TRUE(rig.find("Görünüm duraklatıldı"));
    EXPECT_TRUE(rig.find("Görünümü sürdür"));
    EXPECT_TRUE(rig.find("önce gelen"));
    EXPECT_FALSE(rig.find("sonra gelen"));
    EXPECT_EQ(slot().events.size(), 2u);  // collection goes on underneath

    slot().ui.logs_tab = 0;  // switching tabs while paused shows the other snapshot
    draw();
    EXPECT_TRUE(rig.find("seri önce"));
    EXPECT_FALSE(rig.find("seri sonra"));

    ASSERT_TRUE(click("Görünümü sürdür"));
    EXPECT_FALSE(slot().ui.logs_paused);
    EXPECT_TRUE(slot().ui.paused_events.empty());
    EXPECT_TRUE(slot().ui.paused_serial_lines.empty());
    draw();
    EXPECT_TRUE(rig.find("seri sonra"));
    EXPECT_FALSE(rig.find("Görünüm duraklatıldı"));
    slot().ui.logs_tab = 1;
    draw();
    EXPECT_TRUE(rig.find("sonra gelen"));
}

TEST_F(LogsPage, SearchIsTrimmedAndUnicodeLowerCased) {
    push_serial_line(slot(), "ŞEKER ÇUVALI 1250 kg");
    push_serial_line(slot(), "şeker yok");
    push_serial_line(slot(), "İSTANBUL kantarı");
    push_serial_line(slot(), "Ankara");
    draw();
    // Typed into the field by the user.
    ASSERT_TRUE(click("Kayıtlarda ara"));
    rig.ui().type_text("  Şeker ");
    rig.ui().window_frame(body);
    EXPECT_EQ(slot().ui.search_text, "  Şeker ");
    rig.ui().press_key(ImGuiKey_Enter, body);  // leaves the field
    draw();
    EXPECT_TRUE(rig.find("2 kayıt · en yeni üstte"));
    EXPECT_TRUE(rig.find("ŞEKER ÇUVALI 1250 kg"));
    EXPECT_TRUE(rig.find("şeker yok"));
    EXPECT_FALSE(rig.find("Ankara"));

    search("İstanbul");
    EXPECT_TRUE(rig.find("1 kayıt · en yeni üstte"));
    EXPECT_TRUE(rig.find("İSTANBUL kantarı"));

    // A search that hides every row disables export and clear, though the list is not empty.
    search("yokyok");
    EXPECT_TRUE(rig.find("Aramayla eşleşen kayıt yok."));
    ASSERT_TRUE(click("Dışa aktar"));
    EXPECT_FALSE(slot().export_task);
    ASSERT_TRUE(click("Sekmeyi temizle"));
    EXPECT_FALSE(slot().ui.clear_dialog_open);
}

TEST_F(LogsPage, EventsSearchInTurkishCapitals) {
    slot().ui.logs_tab = 1;
    log_event(slot(), "Seri port bağlı", LogLevel::Info);
    log_event(slot(), "Işık perdesi açık", LogLevel::Warning);
    log_event(slot(), "izmir kantarı hazır", LogLevel::Info);
    log_event(slot(), "Veri yok", LogLevel::Info);
    draw();
    ASSERT_TRUE(click("Kayıtlarda ara"));
    rig.ui().type_text("BAĞLI");
    rig.ui().window_frame(body);
    rig.ui().press_key(ImGuiKey_Enter, body);
    draw();
    EXPECT_TRUE(rig.find("1 kayıt · en yeni üstte"));
    EXPECT_TRUE(rig.find("Seri port bağlı"));

    search("IŞIK");
    EXPECT_TRUE(rig.find("1 kayıt · en yeni üstte"));
    EXPECT_TRUE(rig.find("Işık perdesi açık"));
    search("İZMİR");
    EXPECT_TRUE(rig.find("1 kayıt · en yeni üstte"));
    EXPECT_TRUE(rig.find("izmir kantarı hazır"));
}

TEST_F(LogsPage, ClearTouchesOnlyTheCurrentTab) {
    log_event(slot(), "olay bir", LogLevel::Info);
    push_serial_line(slot(), "seri bir");
    slot().dropped_serial_lines = 4;
    slot().ui.logs_tab = 1;
    draw();
    ASSERT_TRUE(click("Duraklat"));
    ASSERT_TRUE(click("Sekmeyi temizle"));
    EXPECT_TRUE(slot().ui.clear_dialog_open);
    draw();
    EXPECT_TRUE(rig.find("Olaylar sekmesindeki tüm kayıtlar bellekten silinecek."));
    EXPECT_TRUE(rig.find("Arama filtresi bu işlemi sınırlamaz. Diskteki kayıt dosyaları korunur."));
    auto title = rig.find("Kayıtları temizle");
    ASSERT_TRUE(title);
    EXPECT_NEAR(title->size, kHeadingSize, 0.5f);
    // The second "Kayıtları temizle" is the confirm button.
    ASSERT_TRUE(click("Kayıtları temizle", 1));
    EXPECT_FALSE(slot().ui.clear_dialog_open);
    EXPECT_TRUE(slot().events.empty());
    EXPECT_TRUE(slot().ui.paused_events.empty());
    EXPECT_EQ(slot().serial_lines.size(), 1u);
    EXPECT_EQ(slot().ui.paused_serial_lines.size(), 1u);
    EXPECT_EQ(slot().dropped_serial_lines, 4u);
    EXPECT_TRUE(slot().ui.logs_paused);
    draw();
    EXPECT_FALSE(rig.find("bellekten silinecek"));

    slot().ui.logs_tab = 0;
    draw();
    EXPECT_TRUE(rig.find("4 eski kayıt atıldı"));
    ASSERT_TRUE(click("Sekmeyi temizle"));
    draw();
    EXPECT_TRUE(rig.find("Seri veri sekmesindeki tüm kayıtlar bellekten silinecek."));
    ASSERT_TRUE(click("Kayıtları temizle", 1));
    EXPECT_TRUE(slot().serial_lines.empty());
    EXPECT_TRUE(slot().ui.paused_serial_lines.empty());
    EXPECT_EQ(slot().dropped_serial_lines, 0u);
}

TEST_F(LogsPage, DialogClosesOnEscapeOnCancelAndOnAClickOutside) {
    slot().ui.logs_tab = 1;
    log_event(slot(), "kalacak olay", LogLevel::Info);
    draw();
    ASSERT_TRUE(click("Sekmeyi temizle"));
    draw();
    ASSERT_TRUE(rig.find("bellekten silinecek"));
    rig.ui().press_key(ImGuiKey_Escape, body);
    EXPECT_FALSE(slot().ui.clear_dialog_open);
    draw();
    EXPECT_FALSE(rig.find("bellekten silinecek"));

    ASSERT_TRUE(click("Sekmeyi temizle"));
    draw();
    ASSERT_TRUE(click("Vazgeç"));
    EXPECT_FALSE(slot().ui.clear_dialog_open);

    ASSERT_TRUE(click("Sekmeyi temizle"));
    draw();
    rig.ui().click(ImVec2(5, 790), body);
    EXPECT_FALSE(slot().ui.clear_dialog_open);
    draw();
    EXPECT_FALSE(rig.find("bellekten silinecek"));
    EXPECT_EQ(slot().events.size(), 1u);

    // The flag leads: cleared from outside, the modal closes too.
    slot().ui.clear_dialog_open = true;
    draw();
    EXPECT_TRUE(rig.find("bellekten silinecek"));
    slot().ui.clear_dialog_open = false;
    draw();
    EXPECT_FALSE(rig.find("bellekten silinecek"));
}

TEST_F(LogsPage, DialogWidthFollowsTheScreen) {
    EXPECT_FLOAT_EQ(clear_dialog_width(300.0f), 236.0f);
    EXPECT_FLOAT_EQ(clear_dialog_width(1280.0f), 420.0f);
    slot().ui.logs_tab = 1;
    log_event(slot(), "olay", LogLevel::Info);
    slot().ui.clear_dialog_open = true;
    draw();
    ImGui::SetCurrentContext(rig.ui().context());
    const ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    ASSERT_NE(modal, nullptr);
    EXPECT_FLOAT_EQ(modal->Size.x, 420.0f);
    rig.ui().set_display_size(ImVec2(300, 800));
    draw();
    modal = ImGui::GetTopMostPopupModal();
    ASSERT_NE(modal, nullptr);
    EXPECT_FLOAT_EQ(modal->Size.x, 236.0f);
}

TEST_F(LogsPage, OnlyTheVisibleRowsOfTenThousandAreLaidOut) {
    for (int i = 0; i < 10000; ++i) push_serial_line(slot(), fmt::format("satır {:05}", i));
    draw();
    EXPECT_TRUE(rig.find("10000 kayıt · en yeni üstte"));
    const int drawn = rows_starting("satır ");
    // 800 px hold about 25 rows of 28 px; far from 10,000.
    EXPECT_GE(drawn, 10);
    EXPECT_LE(drawn, 40);
    EXPECT_TRUE(rig.find("satır 09999"));  // newest on top

    // Scrolled to the end, the oldest row is in view: the clipper's row height is the real one.
    auto row = rig.find("satır 09999");
    rig.ui().move_mouse(ImVec2(row->min.x + 5, row->min.y + 5));
    ImGui::SetCurrentContext(rig.ui().context());
    ImGui::GetIO().MouseWheel = -100000.0f;
    rig.ui().window_frame(body);
    draw();
    EXPECT_TRUE(rig.find("satır 00000")) << rig.ui().all_text();
    EXPECT_FALSE(rig.find("satır 09999"));
    EXPECT_LE(rows_starting("satır "), 40);
}

TEST_F(LogsPage, ExportWritesTheShownRowsAndOffersItsFolder) {
    slot().ui.logs_tab = 1;
    log_event(slot(), "dışa aktarılacak bir", LogLevel::Info);
    log_event(slot(), "dışa aktarılacak iki", LogLevel::Error);
    log_event(slot(), "başka", LogLevel::Info);
    search("aktarılacak");
    ASSERT_TRUE(click("Dışa aktar"));
    ASSERT_TRUE(slot().export_task);
    rig.ui().window_frame(body);
    EXPECT_TRUE(rig.find("Aktarılıyor…"));
    ASSERT_TRUE(rig.pump_until([&] { return slot().export_state.has_value(); }));
    ASSERT_TRUE(slot().export_state->has_value()) << slot().export_state->error();
    const fs::path written = **slot().export_state;
    EXPECT_TRUE(written.filename().string().starts_with("kantar-log-kantar-2-")) << written;
    const std::string content = testing::read_file(written);
    const auto one = content.find("dışa aktarılacak bir"), two = content.find("dışa aktarılacak iki");
    ASSERT_NE(one, std::string::npos) << content;
    ASSERT_NE(two, std::string::npos) << content;
    EXPECT_LT(one, two);  // oldest first in the file
    EXPECT_EQ(content.find("başka"), std::string::npos);

    draw();
    auto done = rig.find(fmt::format("Dışa aktarıldı: {}", written.filename().string()));
    ASSERT_TRUE(done);
    EXPECT_EQ(testing::rgb_of(done->colour), kSuccessText);
    ASSERT_TRUE(click("Kayıt konumu"));
    draw();
    EXPECT_TRUE(rig.find("Dışa aktarma klasörünü aç"));
    EXPECT_TRUE(rig.find("Kayıt klasörü:"));
    rig.ui().press_key(ImGuiKey_Escape, body);

    // A clear removes the result and the menu entry.
    ASSERT_TRUE(click("Sekmeyi temizle"));
    draw();
    ASSERT_TRUE(click("Kayıtları temizle", 1));
    draw();
    EXPECT_FALSE(rig.find("Dışa aktarıldı"));
    ASSERT_TRUE(click("Kayıt konumu"));
    draw();
    EXPECT_FALSE(rig.find("Dışa aktarma klasörünü aç"));
}

TEST_F(LogsPage, ExportFailureIsShownInAmber) {
    slot().ui.logs_tab = 1;
    slot().export_state = ExportResult(std::unexpect, "Dışa aktarma dosyası yazılamadı: deneme");
    draw();
    auto shown = rig.find("Dışa aktarma dosyası yazılamadı: deneme");
    ASSERT_TRUE(shown);
    EXPECT_EQ(testing::rgb_of(shown->colour), kWarningText);
}

// The chosen tab in the selection fill, as tall as the buttons beside it.
TEST_F(LogsPage, SelectedTabShowsTheSelectionFillAlignedWithTheButtons) {
    for (std::uint8_t tab : {std::uint8_t{0}, std::uint8_t{1}}) {
        slot().ui.logs_tab = tab;
        draw();
        auto chosen = rig.find(tab == 0 ? "Seri veri" : "Olaylar");
        auto other = rig.find(tab == 0 ? "Olaylar" : "Seri veri");
        auto pause = rig.find("Duraklat");
        ASSERT_TRUE(chosen && other && pause);
        auto fill = rig.ui().frame_around(*chosen);
        auto button = rig.ui().frame_around(*pause);
        ASSERT_TRUE(fill && button);
        EXPECT_EQ(fill->colour, kSelectionFill);
        EXPECT_NEAR(fill->min.y, button->min.y, 1.0f);
        EXPECT_NEAR(fill->max.y, button->max.y, 1.0f);
        auto around_other = rig.ui().frame_around(*other);
        EXPECT_TRUE(!around_other || around_other->colour != kSelectionFill) << "only the chosen tab is filled";
    }
}

// The location menu opens under its button, not over it at the pointer.
TEST_F(LogsPage, LocationMenuOpensBelowItsButton) {
    draw();
    auto label = rig.find("Kayıt konumu");
    ASSERT_TRUE(label);
    auto button = rig.ui().frame_around(*label);
    ASSERT_TRUE(button);
    // Clicked near its bottom right corner, where a menu at the pointer would cover it.
    rig.ui().click(ImVec2(button->max.x - 4, button->max.y - 4), body);
    draw();
    std::optional<testing::DrawnShape> menu;
    for (const auto& shape : rig.ui().shapes())
        if (shape.window.starts_with("##Popup_") &&
            (!menu || shape.width() * shape.height() > menu->width() * menu->height()))
            menu = shape;
    ASSERT_TRUE(menu) << rig.ui().all_text();
    EXPECT_GE(menu->min.y, button->max.y - 0.5f);
    EXPECT_NEAR(menu->min.x, button->min.x, 3.0f);
}

// A row cut at the list's edge shows its whole text while the pointer is on it.
TEST_F(LogsPage, CutRowShowsItsWholeTextOnHover) {
    slot().ui.logs_tab = 1;
    log_event(slot(), "kısa satır", LogLevel::Info);
    std::string long_text = "Uzun satır";
    while (long_text.size() < 400) long_text += " daha uzun paket gönderin";
    long_text += " sonundaki-kelime";
    log_event(slot(), long_text, LogLevel::Warning);
    draw();
    EXPECT_FALSE(rig.find("sonundaki-kelime")) << "cut at the list's edge";
    auto long_row = rig.find("Uzun satır");
    auto short_row = rig.find("kısa satır");
    ASSERT_TRUE(long_row && short_row);

    rig.ui().move_mouse(ImVec2(short_row->min.x + 10, (short_row->min.y + short_row->max.y) / 2));
    draw();
    EXPECT_FALSE(rig.find("sonundaki-kelime"));
    EXPECT_FALSE(rig.find("kısa satır", 1)) << "a row that fits has no tooltip";

    rig.ui().move_mouse(ImVec2(long_row->min.x + 10, (long_row->min.y + long_row->max.y) / 2));
    draw();
    auto tail = rig.find("sonundaki-kelime");
    ASSERT_TRUE(tail) << rig.ui().all_text();
    EXPECT_EQ(testing::rgb_of(tail->colour), rgb(142, 86, 16));
    EXPECT_LE(tail->max.x, 1280.0f) << "wrapped inside the window";
}

// A row longer than the list can be read in the list itself: it scrolls
// sideways (Shift and the wheel) to the row's end, in the row's colour, and
// back. The page is as wide as beside the side panel of the default window.
TEST_F(LogsPage, ALongRowScrollsSidewaysToItsEnd) {
    struct Case {
        std::uint8_t tab;
        std::string text;
        std::string_view tail;
        ImU32 colour;
    };
    const std::vector<Case> cases = {
        {1,
         "Program sistem tepsisine gizlendi; seri bağlantı, HTTP sunucusu ve dosya kaydı çalışmaya devam ediyor. "
         "Çıkmak için tepsi simgesinin menüsünden Çıkış'ı seçin.",
         "Çıkış'ı seçin.", rgb(142, 86, 16)},
        {0,
         "[12:00:00.000] /dev/ttyUSB0 | ham: \"ST,GS,+001234kg\\r\\n\" | HEX: 53 54 2C 47 53 2C 2B 30 30 31 32 33 "
         "34 6B 67 0D 0A",
         "6B 67 0D 0A", kBodyText},
    };
    rig.ui().set_display_size(ImVec2(760, 720));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Away from the list: the toolkit keeps sending the wheel to the list
        // it last scrolled until the pointer moves.
        rig.ui().move_mouse(ImVec2(2, 2));
        slot().ui.logs_tab = c.tab;
        if (c.tab == 1)
            log_event(slot(), c.text, LogLevel::Warning);
        else
            push_serial_line(slot(), c.text);
        draw();
        auto head = rig.find(c.text.substr(0, 14));
        ASSERT_TRUE(head) << rig.ui().all_text();
        ASSERT_FALSE(rig.find(c.tail)) << "cut at the list's edge before scrolling";

        // Over the row, away from its text's start, so the tooltip is not what shows the tail.
        wheel_sideways(ImVec2(head->min.x + 300, (head->min.y + head->max.y) / 2));
        // Drawn outside any tooltip, inside the list's clip rectangle.
        draw();
        std::optional<testing::DrawnText> tail;
        for (const auto& t : rig.ui().texts())
            if (t.text.find(c.tail) != std::string::npos && t.window.find("logs_list_") != std::string::npos) tail = t;
        ASSERT_TRUE(tail) << rig.ui().all_text();
        EXPECT_EQ(testing::rgb_of(tail->colour), c.colour);
        EXPECT_LE(tail->max.x, tail->clip.z + 1.0f) << "the row's end is in view";

        // And back to the row's start.
        ImGui::SetCurrentContext(rig.ui().context());
        ImGui::GetIO().KeyShift = true;
        ImGui::GetIO().MouseWheel = 100000.0f;
        rig.ui().window_frame(body);
        ImGui::GetIO().KeyShift = false;
        draw();
        auto start = rig.find(c.text.substr(0, 14));
        ASSERT_TRUE(start);
        EXPECT_NEAR(start->min.x, head->min.x, 1.0f);
    }
}

// Showing the sideways bar covers the list's bottom strip; a long row there
// must still count, or the bar goes away on the next frame, comes back on
// the one after, and every frame without it throws the sideways place away.
TEST_F(LogsPage, ALongRowUnderTheSidewaysBarKeepsTheBarAndThePlace) {
    constexpr int kRows = 80;
    constexpr int kLong = 40;  // counted from the top: rows are newest first
    std::string long_text = "uzun satır";
    while (long_text.size() < 400) long_text += " ST,GS,+001234kg";
    for (int i = 0; i < kRows; ++i)
        push_serial_line(slot(), i == kRows - 1 - kLong ? long_text : fmt::format("kısa {:02}", i));
    rig.ui().set_display_size(ImVec2(760, 720));
    draw();
    ImGui::SetCurrentContext(rig.ui().context());
    const auto list = [&]() -> ImGuiWindow* {
        for (ImGuiWindow* w : rig.ui().context()->Windows)
            if (w->Active && std::string_view(w->Name).find("/logs_list_0_") != std::string_view::npos) return w;
        return nullptr;
    };
    ASSERT_TRUE(list());
    ASSERT_FALSE(list()->ScrollbarX) << "the long row is far below the view";
    const float step = kLogRowHeight + ImGui::GetStyle().ItemSpacing.y;
    const float strip = ImGui::GetStyle().ScrollbarSize;
    const float bottom = list()->InnerClipRect.Max.y;  // without the sideways bar
    // Scrolled down until the long row's top sits in the middle of the bar's strip.
    ImGui::SetScrollY(list(), std::round(list()->DC.CursorStartPos.y + kLong * step - bottom + strip * 0.5f));
    for (int i = 0; i < 4; ++i) rig.ui().window_frame(body);
    const float long_top = list()->DC.CursorStartPos.y + kLong * step;
    ASSERT_GT(long_top, bottom - strip + 2.0f);
    ASSERT_LT(long_top, bottom - 2.0f);

    const auto frames = [&](std::string_view when) {
        std::vector<std::pair<bool, float>> seen;
        for (int i = 0; i < 6; ++i) {
            rig.ui().window_frame(body);
            seen.emplace_back(list()->ScrollbarX, list()->Scroll.x);
        }
        for (std::size_t i = 1; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].first, seen[0].first) << when << ", frame " << i;
            EXPECT_EQ(seen[i].second, seen[0].second) << when << ", frame " << i;
        }
        return seen[0];
    };
    const auto resting = frames("before scrolling sideways");
    EXPECT_TRUE(resting.first) << "the long row in the strip is in view";
    EXPECT_EQ(resting.second, 0.0f);

    // Shift and the wheel over a short row, to the long row's end.
    auto short_row = rig.find("kısa ");
    ASSERT_TRUE(short_row);
    wheel_sideways(short_row->centre());
    const auto scrolled = frames("after scrolling sideways");
    EXPECT_TRUE(scrolled.first);
    EXPECT_GT(scrolled.second, 0.0f);
    EXPECT_EQ(scrolled.second, list()->ScrollMax.x) << "at the long row's end";
}

}  // namespace
}  // namespace kantar
