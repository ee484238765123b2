/*
 * Builds the fixture shared by the page-scroll suites: scans that return fixed lists, a config for
 * scale 1 whose HTTP server starts at launch, slot data that fills every list, and per-page tables
 * of section titles and of first and last texts. start_screen writes the config, makes the fleet,
 * fills the lists after the first frame, and runs frames until the HTTP port is bound;
 * open_full_page then opens every section of a page. page_view reads the last frame's ImGui
 * windows to find the page's scroll, its visible area, the action bar's top and its lowest card;
 * wheel, wheel_until_still and bottom_border_drawn build on those readings.
 */
#include "app_fleet/page_scroll.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/ui/pages/page_area.hpp"
#include "app/ui/pages/page_table.hpp"
#include "app/ui/theme.hpp"
#include "app_fleet/fleet_rig.hpp"

namespace kantar::testing {

ScaleSlotOptions full_lists_scans() {
    ScaleSlotOptions o;
    // Each scan sends one result with try_send and ignores whether it was taken; the first port
    // matches the port_name in full_lists_config.
    o.com_scan_body = [](Sender<PortListResult> tx) {
        std::vector<PortListEntry> ports(2);
        ports[0].port_name = "/dev/ttyUSB0";
        ports[1].port_name = "/dev/ttyS0";
        (void)tx.try_send(PortListResult(std::move(ports)));
    };
    o.net_scan_body = [](Sender<NetScanResult> tx) {
        NetScanResult r;
        r.primary = Ipv4Address{{192, 168, 1, 20}};
        r.addresses = {NetworkAddress{"eth0", Ipv4Address{{192, 168, 1, 20}}},
                       NetworkAddress{"wlan0", Ipv4Address{{10, 0, 0, 7}}},
                       NetworkAddress{"docker0", Ipv4Address{{172, 17, 0, 1}}},
                       NetworkAddress{"usb0", Ipv4Address{{169, 254, 3, 4}}}};
        (void)tx.try_send(std::move(r));
    };
    return o;
}

Config full_lists_config(std::uint16_t http_port) {
    Config c;
    c.port_name = "/dev/ttyUSB0";
    c.http_host = "127.0.0.1";
    c.http_port = http_port;
    c.auto_start_http = true;
    // 300000 ms is five minutes, far longer than the frames a test runs.
    c.stale_after_ms = 300000;
    return c;
}

void fill_full_lists(ScaleSlot& slot) {
    // The text fields hold the escaped form with a literal backslash-r, while last_packet_bytes
    // holds the real CR LF bytes.
    slot.last_raw_text = "ST,GS,+001234kg\\r\\n";
    slot.last_raw_hex = "53 54 2C 47 53 2C 2B 30 30 31 32 33 34 6B 67 0D 0A";
    slot.last_packet_text = slot.last_raw_text;
    slot.last_packet_hex = slot.last_raw_hex;
    const std::string packet = "ST,GS,+001234kg\r\n";
    slot.last_packet_bytes.assign(packet.begin(), packet.end());
    // The seconds run from 00 to 19, so the last line starts "12:00:19.000", which
    // last_texts_of(Live) looks for.
    for (int i = 0; i < 20; ++i)
        slot.serial_lines.push_back(
            fmt::format("12:00:{:02}.000 \"ST,GS,+001234kg\\r\\n\" 53 54 2C 47 53 2C 2B 30 30 31 32 33 34 6B 67 0D 0A", i));
    slot.port_open->store(true);
    // The measurement is written through its lock, and the guard keeps the lock until the function
    // returns.
    auto guard = slot.measurement->lock();
    guard->connected = true;
    guard->value = "1234";
    guard->valid_packets = 120;
    guard->invalid_packets = 3;
    guard->received_bytes = 2040;
    guard->last_error = "Paket başlangıcı eşleşmedi";
    guard->last_valid_at = slot.now();
    guard->last_packet_at = slot.now();
}

std::vector<SectionTitle> sections_of(Page page) {
    switch (page) {
        case Page::Live:
            // Live has two sections with the same title, told apart by occurrence 0 and 1; the
            // Logs page has none, so it returns an empty list.
            return {{"Ham veri ve bağlantı tanılama"}, {"HEX ayrıntısı", 0}, {"HEX ayrıntısı", 1}};
        case Page::SerialConnection:
            return {{"Gelişmiş iletişim ayarları"}, {"Paket biçimi ve kodlama"}};
        case Page::PacketParsing:
            return {{"Paket baytları ve seçilen aralık"}, {"Ham baytlar · HEX"}};
        case Page::HttpServer:
            return {{"Bu bilgisayarın ağ adresleri"}, {"Teknik ayrıntılar · HTTP uç noktaları"}};
        case Page::GeneralSettings:
            return {{"İlk bağlantıyı nasıl kurarım?"}, {"Program açılmazsa veya simge eksikse"}};
        case Page::Logs:
            break;
    }
    return {};
}

std::string_view first_text_of(Page page) {
    switch (page) {
        case Page::Live:
            return "TARTIM DEĞERİ";
        case Page::SerialConnection:
            return "Kantar bağlantısı";
        case Page::PacketParsing:
            return "Paket başlangıcı";
        case Page::HttpServer:
            return "PAVRON bağlantısı";
        case Page::GeneralSettings:
            return "Dosya kaydı";
        case Page::Logs:
            break;
    }
    return {};
}

std::vector<std::string_view> last_texts_of(Page page) {
    switch (page) {
        case Page::Live:
            return {"Son seri veriler", "12:00:19.000"};
        case Page::SerialConnection:
            return {};
        case Page::PacketParsing:
            return {};
        case Page::HttpServer:
            return {"GET /api/status", "GET /health", "Güncel ölçüm varsa 200, yoksa 503 döndürür."};
        case Page::GeneralSettings:
            return {"Program OpenGL"};
        case Page::Logs:
            break;
    }
    return {};
}

// occurrence is counted down on each exact match, so 1 skips the first match and returns the
// second; nullopt is returned if there are too few matches.
std::optional<DrawnText> nth_exact(const HeadlessUi& ui, std::string_view text, int occurrence) {
    for (const DrawnText& t : ui.texts())
        if (t.text == text && occurrence-- == 0) return t;
    return std::nullopt;
}

namespace {

ImGuiWindow* active_window_named(ImGuiContext& g, std::string_view part) {
    for (ImGuiWindow* w : g.Windows)
        if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
}

}  // namespace

// Child window names have the form parent/name_ followed by an id, so the slash and underscore
// around page_scroll_id stop a longer id from matching; if no active page is found, found stays
// false and every other field stays at its default.
PageView page_view(ImGuiContext* context, const ScaleSlot& slot) {
    PageView view;
    ImGuiContext& g = *context;
    // FindWindowByName and the window list both belong to the current context, so it is set first.
    ImGui::SetCurrentContext(context);
    const std::string id = "/" + page_scroll_id(slot.scale_id, slot.ui.page) + "_";
    ImGuiWindow* page = active_window_named(g, id);
    if (page == nullptr) return view;
    view.found = true;
    view.scroll_y = page->Scroll.y;
    view.scroll_max_y = page->ScrollMax.y;
    view.visible = page->InnerClipRect;
    view.content_width = page->ContentRegionRect.GetWidth();
    // If the action bar is not active, the bottom of the display serves as the edge.
    view.bottom_edge = g.IO.DisplaySize.y;
    const std::string bar = fmt::format("settings_action_bar##kantar{}", slot.scale_id);
    if (ImGuiWindow* w = ImGui::FindWindowByName(bar.c_str()); w != nullptr && w->Active) view.bottom_edge = w->Pos.y;
    bool any = false;
    // Of the active direct child windows of the page, the one with the lowest bottom becomes
    // last_card; any lets the first candidate in without a comparison.
    for (ImGuiWindow* w : g.Windows) {
        if (!w->Active || w->ParentWindow != page || !(w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
        const ImRect r(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
        if (!any || r.Max.y > view.last_card.Max.y) {
            view.last_card = r;
            view.last_card_window = w->Name;
            any = true;
        }
    }
    return view;
}

RigOptions rig_options(ImVec2 display) {
    RigOptions o;
    o.real_pages = true;
    o.display_size = display;
    // Each scale id gets the same fixed-list scans.
    o.slot_options = [](std::uint64_t) { return full_lists_scans(); };
    return o;
}

// Opened in a window as tall as the whole page, so each title can be
// clicked where it is drawn.
void open_full_page(Screen& s, Page page, ImVec2 size) {
    s.rig.ui().set_display_size(ImVec2(size.x, 3000.0f));
    s.slot().ui.page = page;
    // The frames after each step let cards take up the heights measured in the frame before.
    for (int i = 0; i < 3; ++i) s.frame();
    for (const SectionTitle& section : sections_of(page)) {
        auto title = nth_exact(s.rig.ui(), section.title, section.occurrence);
        ASSERT_TRUE(title) << section.title << "\n" << s.rig.ui().all_text();
        s.rig.click(*s.app, centre_of(*title));
        for (int i = 0; i < 3; ++i) s.frame();
    }
    s.rig.ui().set_display_size(size);
    for (int i = 0; i < 4; ++i) s.frame();
}

void start_screen(Screen& s) {
    Config config = full_lists_config(free_port_run(1));
    s.rig.write_config(1, config);
    s.app = s.rig.make_fleet();
    s.frame();
    fill_full_lists(s.slot());
    // If the port never gets bound, the HTTP status is printed with the failure.
    ASSERT_TRUE(s.rig.frames_until(*s.app, [&] { return s.slot().bound_http_port.has_value(); }))
        << s.slot().http.status;
}

void wheel(Screen& s, ImVec2 at, float notches) {
    // The pointer moves in a frame of its own first, so the wheel then lands on the window under
    // it.
    s.rig.ui().move_mouse(at);
    s.frame();
    // GetIO reads the current context, so the rig's context is made current before the wheel is
    // set.
    ImGui::SetCurrentContext(s.rig.ui().context());
    ImGui::GetIO().MouseWheel = notches;
    for (int i = 0; i < 3; ++i) s.frame();
}

int wheel_until_still(Screen& s, ImVec2 at, float notches) {
    int still = 0, turned = 0;
    // The loop stops after three unchanged turns in a row, or after 200 turns at most; for
    // example, if turn 7 is the last to move the page, it returns 10.
    while (still < 3 && turned < 200) {
        const float before = page_scroll_y(s.rig.ui().context(), s.slot());
        wheel(s, at, notches);
        ++turned;
        still = page_scroll_y(s.rig.ui().context(), s.slot()) == before ? still + 1 : 0;
    }
    return turned;
}

float page_scroll_y(ImGuiContext* context, const ScaleSlot& slot) { return page_view(context, slot).scroll_y; }

bool bottom_border_drawn(const HeadlessUi& ui, const PageView& view) {
    for (const DrawnShape& s : ui.shapes()) {
        if (s.window != view.last_card_window || rgb_of(s.colour) != kBorder) continue;
        // Only a border-coloured shape in the last card's window counts, with its bottom within 2
        // px of the card's bottom and at least half the card's width.
        if (std::abs(s.max.y - view.last_card.Max.y) > 2.0f || s.width() < 0.5f * view.last_card.GetWidth()) continue;
        // The shape's bottom must not pass the clip rect's bottom (clip.w) by more than half a
        // pixel.
        if (s.max.y <= s.clip.w + 0.5f) return true;
    }
    return false;
}

}  // namespace kantar::testing
