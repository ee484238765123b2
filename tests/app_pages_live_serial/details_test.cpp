/*
 * Tests the live page's collapsible diagnostics section drawn at a chosen width: what it shows
 * once opened, how its copy buttons fill the clipboard, and how its raw panels are laid out. The
 * fixture draws the section in a test window whose width follows `width`, so a test may change the
 * width between frames. Measurement values are written under the measurement lock and the slot's
 * clock is frozen where ages are checked, so "1.5 sn önce" and 1500 ms stay exact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "app/ui/pages/overview_details.hpp"
#include "app_pages_live_serial/page_fixture.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using testing::centre_of;
using testing::PageFixture;

// Every test starts with a fresh PageFixture and a width of 1000.
struct DetailsTest : ::testing::Test {
    PageFixture f;
    float width = 1000.0f;
    std::function<void()> body = [this] {
        testing::page_window("details", ImVec2(width, 800.0f), [this] { show_details_section(width, *f.slot); });
    };
    void frames(int n = 5) {
        for (int i = 0; i < n; ++i) f.ui.frame(body);
    }
    void click_text(std::string_view text) {
        testing::click_text(f.ui, text, body);
        // Moving the mouse off the window afterwards keeps the clicked item from staying hovered
        // in the frames that follow.
        f.ui.move_mouse(ImVec2(-100, -100));
    }
    void open() {
        // One frame first so the header has been drawn and can be found before it is clicked.
        frames(1);
        click_text("Ham veri ve bağlantı tanılama");
        frames();
    }
    void set_counters() {
        // The guard holds the measurement lock until the end of this method.
        auto guard = f.slot->measurement->lock();
        guard->connected = true;
        guard->value = "12345";
        guard->valid_packets = 41;
        guard->invalid_packets = 3;
        guard->received_bytes = 987654;
        guard->discarded_bytes = 12;
        guard->last_error = "Paket başlangıç karakteri geçersiz.";
        // The packet ages are 1500 ms and the valid value 200 ms; the section shows the packet's
        // age.
        guard->last_valid_at = f.slot->now() - 200ms;
        guard->last_packet_at = f.slot->now() - 1500ms;
    }
};

TEST_F(DetailsTest, ClosedUntilOpenedThenCountersAgeErrorAndRawPanels) {
    // Frozen so that the age drawn stays exactly 1.5 s.
    f.clock->freeze();
    set_counters();
    frames();
    EXPECT_TRUE(f.ui.has_text("Ham veri ve bağlantı tanılama"));
    EXPECT_FALSE(f.ui.has_text("Geçerli: 41"));

    open();
    for (const char* text :
         {"Geçerli: 41", "Geçersiz: 3", "Alınan: 987654 bayt", "Uzun satırdan atılan: 12 bayt",
          "Son tamamlanan paket: 1.5 sn önce", "Tanılama JSON'unu kopyala", "Son okuma", "Tamamlanan paket",
          "Henüz veri alınmadı", "Henüz paket yok", "Son seri veriler", "Henüz seri veri alınmadı."})
        EXPECT_TRUE(f.ui.has_text(text)) << text << "\n" << f.ui.all_text();
    auto error = f.ui.find_text("Son paket hatası: Paket başlangıç karakteri geçersiz.");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->colour, rgb(142, 86, 16));
    EXPECT_EQ(f.ui.find_text("Son tamamlanan paket:")->colour, kMutedText);
    // No raw data yet: placeholders, no copy buttons.
    EXPECT_FALSE(f.ui.has_text("Ham veriyi kopyala"));
    EXPECT_FALSE(f.ui.has_text("HEX kopyala"));
}

TEST_F(DetailsTest, PortClosedShowsOnlyTheNoteButTheRawDataStays) {
    set_counters();
    // With the port closed, the counters give way to the note, but the raw panels still show what
    // was last received.
    f.slot->port_open->store(false);
    // The escaped backslashes make the text contain a literal backslash-r and backslash-n, which
    // is what the panel is expected to show.
    f.slot->last_raw_text = "J 12345 kg\\r\\n";
    f.slot->last_raw_hex = "4A 20 31";
    open();
    auto note = f.ui.find_text("Tanılama bilgisi okunamadı.");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->colour, rgb(142, 86, 16));
    EXPECT_FALSE(f.ui.has_text("Geçerli: 41"));
    EXPECT_FALSE(f.ui.has_text("Tanılama JSON'unu kopyala"));
    EXPECT_TRUE(f.ui.has_text("J 12345 kg\\r\\n"));
    EXPECT_TRUE(f.ui.has_text("Ham veriyi kopyala"));
}

TEST_F(DetailsTest, CopyingTheStatusDocumentGivesItsPrettyJson) {
    f.clock->freeze();
    set_counters();
    open();
    ImGui::SetCurrentContext(f.ui.context());
    // Cleared first, so a copy that does nothing leaves an empty clipboard and the next assertion
    // fails.
    ImGui::SetClipboardText("");
    click_text("Tanılama JSON'unu kopyala");
    const std::string copied = ImGui::GetClipboardText();
    ASSERT_FALSE(copied.empty());
    // A prefix check: the document starts with schema_version and uses two-space indentation.
    EXPECT_EQ(copied.rfind("{\n  \"schema_version\": 1,", 0), 0u) << copied;
    // An ordered parse keeps keys in text order, so begin() is the first key of the copied text.
    const auto doc = nlohmann::ordered_json::parse(copied);
    EXPECT_EQ(doc.begin().key(), "schema_version");
    EXPECT_EQ(doc["status"], "fresh");
    EXPECT_EQ(doc["value"], "12345");
    EXPECT_EQ(doc["diagnostics"]["valid_packets"], 41);
    EXPECT_EQ(doc["last_packet_age_ms"], 1500);
}

TEST_F(DetailsTest, RawTextCopiesAndTheNoneMarkShowsThePlaceholder) {
    struct Case {
        std::string text;
        bool copy_button;
    };
    // Only the "—" mark counts as no packet; an empty text still gets a copy button.
    for (const Case& c : {Case{"—", false}, Case{"", true}, Case{"S 00120 kg", true}}) {
        SCOPED_TRACE(c.text);
        f.slot->last_packet_text = c.text;
        f.slot->last_packet_hex = c.text == "—" ? "—" : "53 20 30";
        // Opens the section only once, since a second click on its header would close it again.
        if (!f.ui.has_text("Son seri veriler")) open();
        frames();
        EXPECT_EQ(f.ui.has_text("Ham veriyi kopyala"), c.copy_button) << f.ui.all_text();
        EXPECT_EQ(f.ui.has_text("Henüz paket yok"), !c.copy_button);
    }
    ImGui::SetCurrentContext(f.ui.context());
    // The loop leaves "S 00120 kg" as the last packet text, so that is what gets copied.
    click_text("Ham veriyi kopyala");
    EXPECT_STREQ(ImGui::GetClipboardText(), "S 00120 kg");

    // The hex section is the panel's own: closed until opened, then it copies.
    EXPECT_FALSE(f.ui.has_text("53 20 30"));
    // The second "HEX ayrıntısı" belongs to "Tamamlanan paket" (right column).
    const testing::DrawnText* second = nullptr;
    // Keeps the last match, the second header, since the first belongs to the "Son okuma" panel.
    for (const auto& t : f.ui.texts())
        if (t.text.find("HEX ayrıntısı") != std::string::npos) second = &t;
    ASSERT_TRUE(second);
    const testing::DrawnText hex_header = *second;
    f.ui.move_mouse(centre_of(hex_header));
    // A press on one frame and a release on the next make one click on the header.
    f.ui.set_mouse_down(false);
    f.ui.frame(body);
    f.ui.set_mouse_down(true);
    f.ui.frame(body);
    f.ui.set_mouse_down(false);
    f.ui.frame(body);
    frames();
    EXPECT_TRUE(f.ui.has_text("53 20 30"));
    click_text("HEX kopyala");
    EXPECT_STREQ(ImGui::GetClipboardText(), "53 20 30");
}

TEST_F(DetailsTest, EightNewestSerialLinesNewestFirst) {
    for (int i = 1; i <= 20; ++i) f.slot->serial_lines.push_back("satır " + std::to_string(i));
    // The lines themselves: eight, newest on top.
    f.ui.window_frame([&] { show_recent_serial_lines(*f.slot); });
    std::vector<float> ys;
    // Collected from newest to oldest, so sorted ascending positions mean the newest line is drawn
    // on top.
    for (int i = 20; i >= 13; --i) {
        auto t = f.ui.find_text("satır " + std::to_string(i));
        ASSERT_TRUE(t) << i << "\n" << f.ui.all_text();
        ys.push_back(t->min.y);
    }
    EXPECT_TRUE(std::is_sorted(ys.begin(), ys.end()));
    EXPECT_FALSE(f.ui.has_text("satır 12"));

    // In the section they scroll in an area at most 132 high, newest first.
    open();
    auto newest = f.ui.find_text("satır 20");
    ASSERT_TRUE(newest) << f.ui.all_text();
    EXPECT_FALSE(f.ui.has_text("satır 12"));
    EXPECT_FALSE(f.ui.has_text("Henüz seri veri alınmadı."));
    float lowest = 0;
    for (const auto& t : f.ui.texts())
        if (t.text.starts_with("satır ")) lowest = std::max(lowest, t.max.y);
    // Measured from the newest line's top to the lowest line's bottom.
    EXPECT_LE(lowest - newest->min.y, 132.0f);
}

TEST_F(DetailsTest, RawPanelsInTwoColumnsFrom620) {
    open();
    // The section's body is indented by the toolkit's indent.
    ImGui::SetCurrentContext(f.ui.context());
    const float indent = ImGui::GetStyle().IndentSpacing;
    for (float available : {620.0f, 619.0f}) {
        // The section body is indented, so the width handed to the section is the panel space plus
        // the indent; 620 is the first width at which the panels sit side by side.
        width = available + indent;
        frames();
        auto raw = f.ui.find_text("Son okuma");
        auto packet = f.ui.find_text("Tamamlanan paket");
        ASSERT_TRUE(raw && packet) << f.ui.all_text();
        // Side by side, the two panel titles start within 1 px of each other; below 620 the packet
        // panel starts under the raw panel.
        if (available >= 620.0f) {
            EXPECT_NEAR(raw->min.y, packet->min.y, 1.0f);
        } else {
            EXPECT_GT(packet->min.y, raw->max.y);
        }
    }
}

// A raw panel keeps room for a scroll bar under its line only when the line
// is wider than the panel.
TEST_F(DetailsTest, RawLineReservesAScrollBarOnlyWhenItOverflows) {
    open();
    ImGui::SetCurrentContext(f.ui.context());
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float bar = ImGui::GetStyle().ScrollbarSize;
    struct Case {
        std::string text;
        bool overflows;
    };
    // 300 digits make a line wider than the panel; "J 12345 kg" fits.
    for (const Case& c : {Case{"J 12345 kg", false}, Case{"J " + std::string(300, '7') + " kg", true}}) {
        SCOPED_TRACE(c.overflows);
        f.slot->last_raw_text = c.text;
        frames();
        auto line = f.ui.find_text(c.text.substr(0, 4));
        auto copy = f.ui.find_text("Ham veriyi kopyala");
        ASSERT_TRUE(line && copy) << f.ui.all_text();
        auto button = f.ui.frame_around(*copy);
        ASSERT_TRUE(button);
        // The distance from the bottom of the line's text to the top of the copy button's frame.
        const float gap = button->min.y - (line->line_top + line->size);
        if (c.overflows)
            EXPECT_GE(gap, bar + spacing - 1.0f);
        else
            EXPECT_LE(gap, spacing + 2.0f);
    }
}

}  // namespace
}  // namespace kantar
