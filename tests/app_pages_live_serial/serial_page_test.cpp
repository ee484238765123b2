/*
 * Tests the serial settings page through the headless driver. SerialTest draws show_serial_page
 * for a PageFixture's slot inside a padding-free window whose width each test may change, then
 * clicks, types and reads back the drawn texts and shapes. Results are checked in the slot's
 * draft, its saved settings, its serial worker and its background scan task. Most tests set the
 * draft, and often copy it to saved, before the first frame, so the page starts from that state
 * and any later difference between the two shows as unsaved changes.
 */
#include <gtest/gtest.h>

#include "app/controller/tasks.hpp"
#include "app/ui/pages/serial_page.hpp"
#include "app_pages_live_serial/page_fixture.hpp"
#include "support/wait_until.hpp"

namespace kantar {
namespace {

using testing::centre_of;
using testing::PageFixture;

struct SerialTest : ::testing::Test {
    PageFixture f;
    // Read by body on every frame, so a test can change it between frames to cross a layout
    // breakpoint without rebuilding the fixture.
    float width = 1100.0f;
    std::function<void()> body = [this] {
        testing::page_window("serial", ImVec2(width, 1400.0f), [this] { show_serial_page(*f.slot); });
    };
    // A display 1400 tall matches the window's height, so the whole page is laid out in view; its
    // 1280 width bounds the widths the tests use.
    SerialTest() { f.ui.set_display_size(ImVec2(1280.0f, 1400.0f)); }
    // Five frames by default give the layout time to settle after a state change or a click.
    void frames(int n = 5) {
        for (int i = 0; i < n; ++i) f.ui.frame(body);
    }
    void click_at(ImVec2 pos) { testing::click_at(f.ui, pos, body); }
    // Clicks the last run that holds `text` (combo rows are drawn on top, last).
    void click_text(std::string_view text, bool last = false) {
        // Matches by substring, so a preview such as "/dev/ttyKANTAR7 (bağlı değil)" is found by
        // "(bağlı değil)"; without `last` the first match wins.
        std::optional<testing::DrawnText> found;
        for (const auto& t : f.ui.texts())
            if (t.text.find(text) != std::string::npos) {
                found = t;
                if (!last) break;
            }
        ASSERT_TRUE(found) << text << "\n" << f.ui.all_text();
        click_at(centre_of(*found));
        // Moving the pointer away and drawing two more frames keeps the hover from carrying into
        // the next check.
        f.ui.move_mouse(ImVec2(-100, -100));
        frames(2);
    }
    void open_section(std::string_view title) {
        frames();
        click_text(title);
        frames();
    }
    // The rows of the open combo list, top to bottom.
    std::vector<std::string> popup_rows() {
        // Empty when no combo is open, which the tests use to check that a click opened nothing.
        std::vector<std::string> rows;
        for (const auto& t : f.ui.texts())
            if (t.window.starts_with("##Combo")) rows.push_back(t.text);
        return rows;
    }
};

TEST(SerialChoices, BaudListWithANonStandardRateAndTurkishNames) {
    // For a standard rate the list has 13 entries. A rate outside it, such as 14400, is inserted
    // in order, giving 14 entries with 9600 at index 5 and 19200 at index 7.
    const std::vector<std::uint32_t> standard = baud_rate_choices(9600);
    EXPECT_EQ(standard.size(), 13u);
    EXPECT_TRUE(std::is_sorted(standard.begin(), standard.end()));
    const std::vector<std::uint32_t> odd = baud_rate_choices(14400);
    ASSERT_EQ(odd.size(), 14u);
    EXPECT_TRUE(std::is_sorted(odd.begin(), odd.end()));
    EXPECT_EQ(odd[6], 14400u);
    EXPECT_EQ(odd[5], 9600u);
    EXPECT_EQ(odd[7], 19200u);

    // Known names map to Turkish labels; unknown ones such as "Mark" and "RtsCts" come back
    // unchanged.
    EXPECT_EQ(parity_label("None"), "Yok");
    EXPECT_EQ(parity_label("Even"), "Çift");
    EXPECT_EQ(parity_label("Odd"), "Tek");
    EXPECT_EQ(parity_label("Mark"), "Mark");
    EXPECT_EQ(flow_control_label("Software"), "Yazılım");
    EXPECT_EQ(flow_control_label("Hardware"), "Donanım");
    EXPECT_EQ(flow_control_label("RtsCts"), "RtsCts");
}

TEST_F(SerialTest, BaudComboListsTheCurrentRateInOrderAndStoresTheChoice) {
    f.slot->draft.baud_rate = 14400;
    f.slot->saved = f.slot->draft;
    frames();
    click_text("14400");
    const std::vector<std::string> rows = popup_rows();
    ASSERT_EQ(rows.size(), 14u) << f.ui.all_text();
    EXPECT_EQ(rows[5], "9600");
    EXPECT_EQ(rows[6], "14400");
    EXPECT_EQ(rows[7], "19200");
    // The chosen row is clicked as the last match because combo rows are drawn after the page.
    click_text("38400", true);
    EXPECT_EQ(f.slot->draft.baud_rate, 38400u);
    frames();
    EXPECT_TRUE(f.ui.has_text("Değişiklikler henüz kaydedilmedi. Kaydet ve uygula ile etkinleştirin."));
}

TEST_F(SerialTest, UnknownParityShownUnchangedWithNoRowSelected) {
    // "Mark" is not one of the three listed rows, so the preview shows the stored name and no row
    // matches it.
    f.slot->draft.parity = Choice<Parity>::from_name("Mark");
    open_section("Gelişmiş iletişim ayarları");
    EXPECT_TRUE(f.ui.has_text("Mark"));
    click_text("Mark");
    const std::vector<std::string> rows = popup_rows();
    EXPECT_EQ(rows, (std::vector<std::string>{"Yok", "Çift", "Tek"}));
    // No row carries the selection fill; a known value's row does.
    ImGui::SetCurrentContext(f.ui.context());
    const ImU32 selected_fill = ImGui::GetColorU32(ImGuiCol_Header);
    auto rows_rect = [&] {
        std::optional<testing::DrawnText> first, last;
        for (const auto& t : f.ui.texts())
            if (t.window.starts_with("##Combo")) {
                if (!first) first = t;
                last = t;
            }
        // The rectangle runs from just left of the first row to 170 px right of it, and from above
        // the first row to below the last. It is empty when no list is open, so the count is then
        // zero.
        return first ? ImVec4(first->min.x - 12.0f, first->min.y - 6.0f, first->min.x + 170.0f, last->max.y + 6.0f)
                     : ImVec4(0, 0, 0, 0);
    };
    EXPECT_EQ(f.ui.count_shape_vertices(selected_fill, rows_rect()), 0);
    click_text("Çift", true);
    EXPECT_EQ(f.slot->draft.parity.name(), "Even");
    // Reopening after the choice shows the selection fill on the "Çift" row, now that the stored
    // value is known.
    click_text("Çift");
    EXPECT_GT(f.ui.count_shape_vertices(selected_fill, rows_rect()), 0);
}

TEST_F(SerialTest, ADraftPortMissingFromTheList) {
    f.slot->fleet->port_list = {"/dev/ttyUSB0", "/dev/ttyS0"};
    f.slot->fleet->port_details = {{"/dev/ttyUSB0", "FT232R USB UART"}};
    f.slot->draft.port_name = "/dev/ttyKANTAR7";
    // With auto_reconnect off, a port that is not listed cannot be connected, so a warning shows
    // and "Bağlan" is disabled; turning it on below removes both.
    f.slot->draft.auto_reconnect = false;
    f.slot->saved = f.slot->draft;
    frames();
    EXPECT_TRUE(f.ui.has_text("/dev/ttyKANTAR7 (bağlı değil)"));
    EXPECT_TRUE(f.ui.has_text("2 seri port bulundu"));
    auto note = f.ui.find_text("Seçili COM portu bağlı değil.");
    ASSERT_TRUE(note) << f.ui.all_text();
    EXPECT_EQ(note->colour, rgb(142, 86, 16));
    // "Bağlan" is disabled: faded and a click does nothing.
    EXPECT_NE(testing::find_exact(f.ui, "Bağlan")->colour, kWhite);
    click_at(centre_of(*testing::find_exact(f.ui, "Bağlan")));
    EXPECT_FALSE(f.slot->serial.handle);

    f.slot->draft.auto_reconnect = true;
    f.slot->saved = f.slot->draft;
    frames();
    EXPECT_FALSE(f.ui.has_text("Seçili COM portu bağlı değil."));
    EXPECT_EQ(testing::find_exact(f.ui, "Bağlan")->colour, kWhite);

    // The list: names with their descriptions; choosing one stores the name.
    click_text("(bağlı değil)");
    EXPECT_EQ(popup_rows(), (std::vector<std::string>{"/dev/ttyUSB0 — FT232R USB UART", "/dev/ttyS0"}));
    click_text("/dev/ttyS0", true);
    EXPECT_EQ(f.slot->draft.port_name, "/dev/ttyS0");
    frames();
    // The draft now differs from saved, so the button becomes the save-and-connect action.
    EXPECT_TRUE(f.ui.has_text("Kaydet ve bağlan"));
}

// Port names and descriptions are the system's text: the combo and its list
// show them as they stand ("##", "###" and "%" included, which the toolkit
// would read as ids and formats), and each row picks its own port.
TEST_F(SerialTest, PortTextsWithHashesAndPercentsAreShownWholeAndPickedByRow) {
    // Names repeat after "###", so a toolkit that read ids from labels would confuse B and C, and
    // "%s%d" would be read as a format.
    f.slot->fleet->port_list = {"/dev/ttyA##1", "/dev/ttyB###x", "/dev/ttyC###x", "/dev/tty%s%d"};
    f.slot->fleet->port_details = {{"/dev/ttyA##1", "USB ## seri"}, {"/dev/ttyB###x", "%s köprü"}};
    f.slot->draft.port_name = "/dev/ttyB###x";
    f.slot->saved = f.slot->draft;
    frames();
    ASSERT_TRUE(testing::find_exact(f.ui, "/dev/ttyB###x")) << "the preview\n" << f.ui.all_text();
    click_text("/dev/ttyB###x");
    EXPECT_EQ(popup_rows(), (std::vector<std::string>{"/dev/ttyA##1 — USB ## seri", "/dev/ttyB###x — %s köprü",
                                                      "/dev/ttyC###x", "/dev/tty%s%d"}));
    for (const std::string_view port : {"/dev/ttyC###x", "/dev/tty%s%d", "/dev/ttyA##1"}) {
        SCOPED_TRACE(port);
        // Each pick closes the list, so it is reopened through the preview, which shows the port
        // chosen last.
        if (popup_rows().empty()) click_text(f.slot->draft.port_name);
        click_text(port, true);
        EXPECT_EQ(f.slot->draft.port_name, port);
        EXPECT_TRUE(testing::find_exact(f.ui, port)) << "the preview\n" << f.ui.all_text();
    }
}

TEST_F(SerialTest, EmptyPortListAndNoPortChosen) {
    frames();
    EXPECT_TRUE(f.ui.has_text("COM portu seçin"));
    EXPECT_TRUE(f.ui.has_text("0 seri port bulundu"));
    EXPECT_TRUE(f.ui.has_text("Bağlanmak için listeden bir COM portu seçin."));
    click_text("COM portu seçin");
    EXPECT_TRUE(f.ui.has_text("Bağlı seri port yok"));
    EXPECT_TRUE(popup_rows() == std::vector<std::string>{"Bağlı seri port yok"}) << f.ui.all_text();
}

TEST_F(SerialTest, ConnectButtonStartsTheWorkerOrStopsIt) {
    f.slot->fleet->port_list = {"/dev/ttyKANTARYOK"};
    f.slot->draft.port_name = "/dev/ttyKANTARYOK";
    frames();
    // A failed save starts nothing.
    f.slot->draft.retry_interval_ms = 10;  // pulled to 250 when drawn, but stop bits 3 is refused
    f.slot->draft.stop_bits = 3;
    frames();
    click_text("Kaydet ve bağlan");
    ASSERT_TRUE(f.slot->apply.last_save);
    EXPECT_FALSE(f.slot->apply.last_save->outcome);
    EXPECT_FALSE(f.slot->serial.handle);
    EXPECT_EQ(f.slot->draft.retry_interval_ms, 250u);

    f.slot->draft.stop_bits = 1;
    frames();
    click_text("Kaydet ve bağlan");
    // A successful save both starts the worker and copies the draft into saved.
    EXPECT_TRUE(f.slot->serial.handle);
    EXPECT_EQ(f.slot->saved, f.slot->draft);
    frames();
    EXPECT_TRUE(f.ui.has_text("Kullanılan bağlantı: /dev/ttyKANTARYOK · 9600 baud"));
    click_text("Bağlantıyı kapat");
    EXPECT_TRUE(f.slot->serial.stopping);
    frames();
    EXPECT_TRUE(f.ui.has_text("Bağlantı kapatılıyor"));
    // Both settings cards are disabled while the worker stops: a click on a combo opens nothing.
    click_text("9600");
    EXPECT_TRUE(popup_rows().empty());
}

TEST_F(SerialTest, RefreshStartsTheComScan) {
    // The replaced scan body sends one entry and ignores whether the send was accepted.
    f.slot->options.com_scan_body = [](Sender<PortListResult> out) {
        PortListEntry e;
        e.port_name = "/dev/ttyKANTAR3";
        (void)out.try_send(PortListResult(std::vector<PortListEntry>{e}));
    };
    frames();
    // The scan thread runs when the machine lets it: its list is awaited
    // below, on a stopped clock so that the wait is no time-out.
    f.clock->freeze();
    const MonoInstant before = f.slot->now();
    // Moving the frozen clock one second on makes the scan's time strictly later than `before`.
    f.clock->advance(std::chrono::seconds(1));
    click_text("Portları yenile");
    EXPECT_GT(f.slot->last_com_scan, before);
    ASSERT_TRUE(f.slot->com_scan_task);
    // poll_background_jobs takes the scan's result into the fleet's port list and clears the task
    // once it is done.
    EXPECT_TRUE(testing::wait_until([&] {
        poll_background_jobs(*f.slot);
        return !f.slot->com_scan_task;
    }));
    EXPECT_EQ(f.slot->fleet->port_list, std::vector<std::string>{"/dev/ttyKANTAR3"});
    // The flag is set by hand so that the disabled button can be checked without a real scan.
    f.slot->com_scan_running = true;
    frames();
    // While a scan runs the button is disabled.
    const auto task_before = f.slot->com_scan_task.has_value();
    click_text("Portları yenile");
    EXPECT_EQ(f.slot->com_scan_task.has_value(), task_before);
}

TEST_F(SerialTest, NumericFieldsAreClampedIntoTheDraftWhenDrawn) {
    f.slot->draft.read_timeout_ms = 30;
    f.slot->draft.retry_interval_ms = 70000;
    f.slot->saved = f.slot->draft;
    frames(1);
    // Drawing clamps the fields into their ranges: 30 rises to the minimum of 50 and 70000 falls
    // to the maximum of 60000. The draft then differs from saved.
    EXPECT_EQ(f.slot->draft.read_timeout_ms, 50u);
    EXPECT_EQ(f.slot->draft.retry_interval_ms, 60000u);
    frames();
    EXPECT_TRUE(f.ui.has_text("Değişiklikler henüz kaydedilmedi."));
}

TEST_F(SerialTest, NewMaximumPacketSizePullsTheValueRangeIn) {
    f.slot->draft.max_frame_bytes = 18;
    f.slot->draft.value_start = 12;
    f.slot->draft.value_end = 20;
    open_section("Paket biçimi ve kodlama");
    // Nothing changes while only drawn.
    EXPECT_EQ(f.slot->draft.value_end, 20u);
    auto label = f.ui.find_text("Azami paket (bayt)");
    ASSERT_TRUE(label);
    auto field = f.ui.find_text("18");
    ASSERT_TRUE(field);
    // Typing 10 pulls the range end from 20 down to 10 and the start from 12 to 9, one below the
    // new end.
    testing::type_into_field(f.ui, centre_of(*field), "10", body);
    EXPECT_EQ(f.slot->draft.max_frame_bytes, 10u);
    EXPECT_EQ(f.slot->draft.value_end, 10u);
    EXPECT_EQ(f.slot->draft.value_start, 9u);
}

TEST_F(SerialTest, SettingsCardsSideBySideFrom760) {
    // At 760 the two cards share a row, with tops within 1 px; at 759 the second card starts below
    // the first.
    for (float w : {760.0f, 759.0f}) {
        width = w;
        frames();
        auto port = f.ui.find_text("Port ayarları");
        auto reading = f.ui.find_text("Okuma ve yeniden bağlanma");
        ASSERT_TRUE(port && reading);
        if (w >= 760.0f)
            EXPECT_NEAR(port->min.y, reading->min.y, 1.0f);
        else
            EXPECT_GT(reading->min.y, port->max.y);
    }
}

TEST_F(SerialTest, StoredTextValuesForTheFormatCombos) {
    open_section("Paket biçimi ve kodlama");
    EXPECT_TRUE(f.ui.has_text("LF"));
    EXPECT_TRUE(f.ui.has_text("Windows-1254"));
    click_text("LF");
    // Rows show labels such as "LF / \n", while the draft stores the short name, for example
    // "CRLF".
    EXPECT_EQ(popup_rows(), (std::vector<std::string>{"LF / \\n", "CR / \\r", "CRLF", "Yok"}));
    click_text("CRLF", true);
    EXPECT_EQ(f.slot->draft.delimiter.name(), "CRLF");
    click_text("Windows-1254");
    click_text("UTF-8", true);
    EXPECT_EQ(f.slot->draft.encoding.name(), "UTF-8");
}

// Just above the two-column breakpoint a field is narrower than specified and
// still ends inside its card; with room it keeps its width.
TEST_F(SerialTest, FieldsNarrowToTheirColumnAtMostTheirWidth) {
    f.slot->draft.read_timeout_ms = 4321;
    f.slot->saved = f.slot->draft;
    struct Case {
        float width;
        bool narrowed;
    };
    // At 780 the column is narrower than the field's 220 px, so the field shrinks below 219. At
    // 1250 it keeps about 220.
    for (Case c : {Case{780.0f, true}, Case{1250.0f, false}}) {
        SCOPED_TRACE(c.width);
        width = c.width;
        frames();
        auto value = f.ui.find_text("4321");
        ASSERT_TRUE(value) << f.ui.all_text();
        auto field = f.ui.frame_around(*value);
        ASSERT_TRUE(field);
        // Inside the area the card draws in, with its frame's right edge.
        EXPECT_LE(field->max.x, field->clip.z + 1.0f);
        if (c.narrowed)
            EXPECT_LT(field->width(), 219.0f);
        else
            EXPECT_NEAR(field->width(), 220.0f, 1.5f);
    }
}

// An open list shows on its combo box: the open fill and an accent border.
TEST_F(SerialTest, OpenComboShowsTheOpenFillAndAnAccentBorder) {
    frames();
    auto preview = f.ui.find_text("9600");
    ASSERT_TRUE(preview);
    auto closed = f.ui.frame_around(*preview);
    ASSERT_TRUE(closed);
    // A closed combo's frame is white; while its list is open it takes kOpenFill and has accent
    // vertices within 2 px of its frame.
    EXPECT_EQ(closed->colour, kWhite);
    click_text("9600");
    ASSERT_FALSE(popup_rows().empty());
    preview = f.ui.find_text("9600");
    auto open = f.ui.frame_around(*preview);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->colour, kOpenFill);
    const ImVec4 around(open->min.x - 2, open->min.y - 2, open->max.x + 2, open->max.y + 2);
    EXPECT_GT(f.ui.count_shape_vertices(kAccent, around), 0);
}

}  // namespace
}  // namespace kantar
