// The scale window with its pages in a real window under a private Xvfb: each
// page at 1280 x 800 and at the minimum size, kept as PNG artefacts, checked
// by a few pixels at places the headless driver finds in the same state.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include <imgui_internal.h>

#include "app/controller/scale_slot.hpp"
#include "app/frame/frame_opengl.hpp"
#include "app/ui/pages/layout.hpp"
#include "app/ui/theme.hpp"
#include "app_frame/xvfb_display.hpp"
#include "app_pages_live_serial/layout_rules.hpp"
#include "support/window_rig.hpp"
#include "app_ui/headless_ui.hpp"
#include "settings/paths.hpp"
#include "support/pixels.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kScaleName = "Kantar 2 · Giriş kantarı";
constexpr int kSettleFrames = 8;

using testing::opaque;
using testing::Pixel;

Pixel pixel(const Screenshot& s, float fx, float fy) {
    const int x = std::clamp(static_cast<int>(fx), 0, s.width - 1);
    const int y = std::clamp(static_cast<int>(fy), 0, s.height - 1);
    const std::uint8_t* p =
        &s.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

bool near(Pixel p, ImU32 colour, int tolerance = 24) {
    const Pixel c = opaque(colour);
    return std::abs(p.r - c.r) < tolerance && std::abs(p.g - c.g) < tolerance && std::abs(p.b - c.b) < tolerance;
}

int count_near(const Screenshot& s, ImVec2 min, ImVec2 max, ImU32 colour) {
    int n = 0;
    for (int y = static_cast<int>(min.y); y < static_cast<int>(max.y); ++y)
        for (int x = static_cast<int>(min.x); x < static_cast<int>(max.x); ++x)
            n += near(pixel(s, static_cast<float>(x), static_cast<float>(y)), colour);
    return n;
}

std::size_t distinct_colours(const Screenshot& s) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 3 < s.rgba.size() && seen.size() < 1000; i += 4 * 7)
        seen.insert(s.rgba[i] | s.rgba[i + 1] << 8 | s.rgba[i + 2] << 16);
    return seen.size();
}

struct Size {
    int width, height;
};

// The state every page is drawn in: a chosen port that is listed, a fresh
// value, a running HTTP server's port.
void prepare(ScaleSlot& slot) {
    slot.fleet->port_list = {"/dev/ttyUSB0", "/dev/ttyS0"};
    slot.fleet->port_details = {{"/dev/ttyUSB0", "FT232R USB UART"}};
    slot.draft.port_name = "/dev/ttyUSB0";
    slot.saved = slot.draft;
    slot.bound_http_port = 8080;
    slot.serial.status = "Bağlandı: /dev/ttyUSB0";
    slot.last_packet_text = "J 12345 kg\\r\\n";
    slot.last_packet_hex = "4A 20 31 32 33 34 35 20 6B 67 0D 0A";
    const std::string packet = "J 12345 kg\r\n";
    slot.last_packet_bytes.assign(packet.begin(), packet.end());
    slot.stale_after->store(600000);
    auto guard = slot.measurement->lock();
    guard->connected = true;
    guard->value = "12345";
    guard->valid_packets = 120;
    guard->received_bytes = 1440;
    guard->last_valid_at = MonoClock::now();
    guard->last_packet_at = MonoClock::now();
}

const std::array<Page, 3> kPages = {Page::Live, Page::SerialConnection, Page::PacketParsing};

std::string artefact_name(Page page, Size size) {
    const char* names[] = {"canli", "seri", "paket", "http", "genel", "kayitlar"};
    return fmt::format("page_{}_{}x{}.png", names[static_cast<int>(page)], size.width, size.height);
}

// Each page in turn in one window: settle, screenshot, next page.
std::map<Page, Screenshot> shoot_pages(ScaleSlot& slot, Size size, std::string& error) {
    std::map<Page, Screenshot> shots;
    WindowOptions options = testing::page_window_options(size.width, size.height);
    std::size_t index = 0;
    int settled = 0;
    FrameHooks hooks;
    hooks.create = testing::apply_program_theme;
    hooks.update = [&](Frame& frame) {
        slot.ui.page = kPages[index];
        draw_scale_ui(slot, frame.context(), kScaleName);
        if (frame.screenshot()) {
            shots[kPages[index]] = *frame.screenshot();
            settled = 0;
            if (++index == kPages.size()) {
                index = kPages.size() - 1;
                frame.close();
            }
            return;
        }
        if (++settled == kSettleFrames) frame.request_screenshot();
        frame.request_repaint_after(10ms);
        if (frame.number() > 400) frame.close();  // safety net
    };
    auto result = run_opengl_window(options, hooks);
    if (!result) error = result.error();
    return shots;
}

// The same state through the headless driver: where the texts are.
struct Layout {
    std::unique_ptr<testing::HeadlessUi> ui;
};

Layout headless_layout(ScaleSlot& slot, Page page, Size size) {
    Layout l;
    l.ui = std::make_unique<testing::HeadlessUi>(
        testing::HeadlessUiOptions{ImVec2(static_cast<float>(size.width), static_cast<float>(size.height))});
    slot.ui.page = page;
    for (int i = 0; i < kSettleFrames + 1; ++i) l.ui->frame([&] { draw_scale_ui(slot, l.ui->context(), kScaleName); });
    return l;
}

TEST(PageScreenshots, EveryPageAtTheDefaultAndTheMinimumSize) {
    testing::SandboxedHome home;
    testing::XvfbDisplay xvfb(1400, 900);
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    ScaleSlot slot(2, true, scale_config_path(2));
    prepare(slot);

    for (Size size : {Size{1280, 800}, Size{760, 600}}) {
        std::string error;
        const std::map<Page, Screenshot> shots = shoot_pages(slot, size, error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(shots.size(), kPages.size());
        for (Page page : kPages) {
            SCOPED_TRACE(artefact_name(page, size));
            const Screenshot& shot = shots.at(page);
            ASSERT_EQ(shot.width, size.width);
            ASSERT_EQ(shot.height, size.height);
            testing::write_png_artefact(shot, KANTAR_ARTEFACT_DIR, artefact_name(page, size));
            EXPECT_GT(distinct_colours(shot), 20u);

            const Layout layout = headless_layout(slot, page, size);
            const testing::HeadlessUi& ui = *layout.ui;
            const ImU32 white = kWhite;
            if (page == Page::Live) {
                // The clear colour below the cards, the card's white beside its label, the teal value.
                EXPECT_EQ(pixel(shot, 4, static_cast<float>(size.height - 3)), opaque(kPanelBackground));
                auto label = ui.find_text("TARTIM DEĞERİ");
                ASSERT_TRUE(label) << ui.all_text();
                EXPECT_EQ(pixel(shot, label->min.x - 8, label->min.y + 3), opaque(white));
                auto value = ui.find_text("12345");
                ASSERT_TRUE(value);
                EXPECT_NEAR(value->size, 72.0f, 0.5f);
                EXPECT_GT(count_near(shot, value->min, value->max, kAccent), 200);
                for (const char* text : {"Canlı izleme", "Güncel", "Seri bağlantı açık", "/dev/ttyUSB0 · 9600 baud",
                                         "HTTP açık", "TCP 8080", "Ham veri ve bağlantı tanılama"})
                    EXPECT_TRUE(ui.has_text(text)) << text;
            } else {
                // The action bar's white at the bottom, a card's white, the teal save button.
                EXPECT_EQ(pixel(shot, 4, static_cast<float>(size.height - 3)), opaque(white));
                auto title = ui.find_text(page == Page::SerialConnection ? "Kantar bağlantısı" : "Paket başlangıcı");
                ASSERT_TRUE(title) << ui.all_text();
                EXPECT_EQ(pixel(shot, title->min.x - 8, title->min.y + 3), opaque(white));
                std::optional<testing::DrawnText> save;
                for (const auto& t : ui.texts())
                    if (t.text == "Kaydet ve uygula") save = t;
                ASSERT_TRUE(save);
                EXPECT_EQ(pixel(shot, save->min.x - 5, (save->min.y + save->max.y) / 2), opaque(kAccent));
                EXPECT_TRUE(ui.has_text("Bu kantarın ayarları güncel."));
                // Texts in view at either size (the rest lies below the fold at 600).
                const bool tall = size.height >= 800;
                if (page == Page::SerialConnection) {
                    for (const char* text :
                         {"Kantar veri gönderiyor", "2 seri port bulundu", "Port ayarları", "Bağlan"})
                        EXPECT_TRUE(ui.has_text(text)) << text;
                    EXPECT_EQ(ui.has_text("Bağlantıyı yeniden dene"), tall);
                } else {
                    for (const char* text : {"Paket başlangıcı", "J@BAC", "Değer alanı", "Başlangıç konumu"})
                        EXPECT_TRUE(ui.has_text(text)) << text;
                    EXPECT_EQ(ui.has_text("Okunan değer: 12345"), tall);
                    EXPECT_EQ(ui.has_text("HTTP sonucu: 12345"), tall);
                }
            }
            // Wide: the scale's name above the title; narrow: the tabs.
            EXPECT_EQ(ui.has_text("Kantar 2 · Giriş kantarı"), size.width >= 900);
            EXPECT_EQ(ui.has_text("Ayarlar"), size.width < 900);
        }
    }
}

// Collapsing sections opened in the headless context carry over to the real
// window: windows and their items have the same ids in both contexts.
void copy_open_states(ImGuiContext* from, ImGuiContext* to) {
    for (ImGuiWindow* window : to->Windows)
        for (ImGuiWindow* source : from->Windows)
            if (source->ID == window->ID) window->StateStorage.Data = source->StateStorage.Data;
}

// Fill pixels passed from (x, y) going `step` rows until the first pixel of
// the frame's border colour; -1 when none comes within `limit` rows.
int rows_to_border(const Screenshot& s, float x, float y, int step, int limit = 16) {
    for (int d = 0; d < limit; ++d) {
        const Pixel p = pixel(s, x, y + static_cast<float>(step * d));
        if (near(p, kBorder, 12) || near(p, kAccent, 24)) return d;
        // Text, the panel's grey or another widget before any border.
        if (!near(p, kWhite, 5) && !near(p, kHoverFill, 5)) return -1;
    }
    return -1;
}

struct ShotCase {
    Page page;
    std::vector<std::string_view> sections;
    std::vector<std::string_view> buttons;  // white framed buttons
    std::vector<std::string> fields;        // texts shown inside fields
};

TEST(PageScreenshots, LiveSerialAndLogsJustAboveTheBreakpoints) {
    testing::SandboxedHome home;
    testing::XvfbDisplay xvfb(1400, 900);
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    const std::vector<ShotCase> cases = {
        {Page::Live,
         {"Ham veri ve bağlantı tanılama"},
         {"HTTP ayarları", "Tanılama JSON'unu kopyala", "Ham veriyi kopyala"},
         {}},
        {Page::SerialConnection, {"Paket biçimi ve kodlama"}, {"Portları yenile"}, {"9600", "1000", "Windows-1254"}},
        {Page::Logs, {}, {"Duraklat", "Dışa aktar", "Sekmeyi temizle", "Kayıt konumu"}, {"Tüm seviyeler"}},
    };
    for (Size size : {Size{820, 860}, Size{1040, 860}}) {
        for (const ShotCase& c : cases) {
            ScaleSlot slot(2, true, scale_config_path(2));
            testing::fill_every_page(slot);
            slot.draft.read_timeout_ms = 1000;
            slot.saved = slot.draft;
            slot.ui.logs_tab = 1;
            slot.ui.page = c.page;
            SCOPED_TRACE(artefact_name(c.page, size));

            // Where everything is, with the sections open.
            testing::HeadlessUi ui(
                testing::HeadlessUiOptions{ImVec2(static_cast<float>(size.width), static_cast<float>(size.height))});
            auto body = [&] { draw_scale_ui(slot, ui.context(), kScaleName); };
            testing::open_sections(ui, body, c.sections);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            for (int i = 0; i < kSettleFrames; ++i) ui.frame(body);

            WindowOptions options = testing::page_window_options(size.width, size.height);
            std::optional<Screenshot> shot;
            int settled = 0;
            FrameHooks hooks;
            hooks.create = testing::apply_program_theme;
            hooks.update = [&](Frame& frame) {
                draw_scale_ui(slot, frame.context(), kScaleName);
                if (frame.screenshot()) {
                    shot = *frame.screenshot();
                    frame.close();
                    return;
                }
                if (settled == 1) copy_open_states(ui.context(), frame.context());
                if (++settled == kSettleFrames) frame.request_screenshot();
                frame.request_repaint_after(10ms);
                if (frame.number() > 400) frame.close();  // safety net
            };
            // The window's context becomes current on its own; the theme then
            // restores this one, so leave none current.
            ImGui::SetCurrentContext(nullptr);
            auto result = run_opengl_window(options, hooks);
            ASSERT_TRUE(result) << result.error();
            ASSERT_TRUE(shot);
            ASSERT_EQ(shot->width, size.width);
            testing::write_png_artefact(*shot, KANTAR_ARTEFACT_DIR,
                                        fmt::format("layout_{}", artefact_name(c.page, size)));

            // Each button's border runs above and below its text, with fill between.
            for (std::string_view label : c.buttons) {
                auto text = testing::find_exact(ui, label);
                ASSERT_TRUE(text) << label << "\n" << ui.all_text();
                ASSERT_LT(text->max.y, size.height - 2) << label << " in view";
                const float x = (text->min.x + text->max.x) * 0.5f;
                const int above = rows_to_border(*shot, x, text->min.y - 1.0f, -1);
                const int below = rows_to_border(*shot, x, text->max.y + 1.0f, +1);
                EXPECT_GE(above, 2) << label << " " << pixel(*shot, x, text->min.y - 1.0f);
                EXPECT_GE(below, 2) << label << " " << pixel(*shot, x, text->max.y + 1.0f);
            }
            // Each field shows its own right edge, with its card beyond it.
            for (const std::string& value : c.fields) {
                auto text = testing::find_exact(ui, value);
                ASSERT_TRUE(text) << value << "\n" << ui.all_text();
                // The field's outline (a combo box's fill stops at its arrow).
                std::optional<testing::DrawnShape> field;
                const ImVec2 mid = testing::centre_of(*text);
                for (const auto& shape : ui.shapes())
                    if (shape.window == text->window && testing::rgb_of(shape.colour) == kBorder &&
                        shape.height() < 40.0f && mid.x > shape.min.x && mid.x < shape.max.x && mid.y > shape.min.y &&
                        mid.y < shape.max.y && (!field || shape.width() < field->width()))
                        field = shape;
                ASSERT_TRUE(field) << value;
                const float y = (field->min.y + field->max.y) * 0.5f;
                bool edge = false;
                for (int dx = -3; dx <= 1; ++dx)
                    edge = edge || near(pixel(*shot, field->max.x + static_cast<float>(dx), y), kBorder, 12);
                EXPECT_TRUE(edge) << value << ": no right edge at " << field->max.x << " "
                                  << pixel(*shot, field->max.x, y);
                // The card (or page) it starts on goes on beyond its end.
                EXPECT_EQ(pixel(*shot, field->max.x + 4.0f, y), pixel(*shot, field->min.x - 4.0f, y))
                    << value << ": runs past its card";
            }
        }
    }
}

}  // namespace
}  // namespace kantar
