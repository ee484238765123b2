// Every page of the scale window at the widths people use, through the whole
// window layout: no field or button is cut at its card's edge, and every
// button's frame holds its text's line with the theme's padding.
#include <gtest/gtest.h>

#include <vector>

#include "app/ui/fonts.hpp"
#include "app/ui/pages/layout.hpp"
#include "app/ui/theme.hpp"
#include "app_pages_live_serial/layout_rules.hpp"
#include "app_pages_live_serial/page_fixture.hpp"

namespace kantar {
namespace {

using testing::centre_of;
using testing::PageFixture;

struct PageCase {
    Page page;
    std::vector<std::string_view> sections;  // opened before checking, in order
    std::vector<std::string_view> buttons;
};

const std::vector<PageCase>& page_cases() {
    static const std::vector<PageCase> cases = {
        {Page::Live,
         {"Ham veri ve bağlantı tanılama", "HEX ayrıntısı", "HEX ayrıntısı"},
         {"HTTP ayarları", "Tanılama JSON'unu kopyala", "Ham veriyi kopyala", "HEX kopyala"}},
        {Page::SerialConnection,
         {"Gelişmiş iletişim ayarları", "Paket biçimi ve kodlama"},
         {"Bağlan", "Portları yenile", "Kaydet ve uygula", "Değişiklikleri geri al"}},
        {Page::PacketParsing, {}, {"Kaydet ve uygula"}},
        {Page::HttpServer, {}, {"Kaydet ve uygula"}},
        {Page::GeneralSettings, {}, {"Kaydet ve uygula"}},
        {Page::Logs, {}, {"Duraklat", "Dışa aktar", "Sekmeyi temizle", "Kayıt konumu"}},
    };
    return cases;
}

// Widths around the breakpoints: the serial columns (760), the wide layout (900).
constexpr float kWidths[] = {760.0f, 820.0f, 899.0f, 900.0f, 980.0f, 1040.0f, 1280.0f};

// The content scales people run (100 to 200 %). The window is laid out in
// logical pixels at every scale; a change of scale bakes the fonts again, and
// the same rules must hold with the new glyph metrics.
constexpr float kScales[] = {1.0f, 1.25f, 1.5f, 2.0f};

class PageLayoutAtScale : public ::testing::TestWithParam<float> {};

TEST_P(PageLayoutAtScale, NoFrameIsCutAndEveryButtonHoldsItsTextAtEveryWidth) {
    const float scale = GetParam();
    for (const PageCase& c : page_cases()) {
        // Tall enough that no page scrolls: any cut is a cut at a card's side.
        PageFixture f(2, ImVec2(kWidths[0], 2400.0f));
        testing::fill_every_page(*f.slot);
        f.slot->ui.page = c.page;
        f.slot->ui.logs_tab = 1;
        auto body = [&] { draw_scale_ui(*f.slot, f.ui.context(), "Kantar 2 · Giriş kantarı"); };
        testing::open_sections(f.ui, body, c.sections);
        if (::testing::Test::HasFatalFailure()) return;
        // The window moved to a monitor of this scale after the page was up.
        if (scale != 1.0f) {
            f.ui.set_scale(scale);
            const ImFont* body_font = theme_font(FontFamily::Proportional, kBodySize);
            ASSERT_FLOAT_EQ(body_font->FontSize, kBodySize * scale) << "fonts not baked at the new scale";
        }
        for (float width : kWidths) {
            SCOPED_TRACE(fmt::format("page {} at {} px, scale {}", static_cast<int>(c.page), width, scale));
            f.ui.set_display_size(ImVec2(width, 2400.0f));
            for (int i = 0; i < 4; ++i) f.ui.frame(body);
            for (const std::string& fault : testing::layout_faults(f.ui)) ADD_FAILURE() << fault;
            for (std::string_view label : c.buttons) {
                bool seen = false;
                for (const auto& t : f.ui.texts()) {
                    if (t.text != label) continue;
                    seen = true;
                    // Drawn at its logical size from the font baked for the scale.
                    EXPECT_NEAR(t.font->FontSize * ImGui::GetIO().FontGlobalScale, t.size, 0.05f) << label;
                    EXPECT_NEAR(t.font->FontSize, t.size * scale, 0.05f) << label;
                    auto frame = testing::widget_frame(f.ui, t);
                    ASSERT_TRUE(frame) << label;
                    EXPECT_GE(frame->height() + 1.5f, t.size + 2.0f * testing::kFramePaddingY) << label;
                }
                EXPECT_TRUE(seen) << label << "\n" << f.ui.all_text();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, PageLayoutAtScale, ::testing::ValuesIn(kScales),
                         [](const ::testing::TestParamInfo<float>& scale) {
                             return fmt::format("percent{}", static_cast<int>(scale.param * 100.0f + 0.5f));
                         });

// A label beside a badge, button or tab sits on that item's centre line.
TEST(PageLayoutRules, RowItemsShareTheCentreOfTheirTallestItem) {
    struct Case {
        Page page;
        std::string_view label;
        std::string_view beside;
        bool beside_is_text;  // a tab has no frame of its own: its text is centred in it
    };
    const Case cases[] = {
        {Page::Live, "TARTIM DEĞERİ", "Güncel", false},
        {Page::Live, "/dev/ttyUSB0 · 9600 baud", "Seri bağlantı açık", false},
        {Page::Live, "TCP 8080", "HTTP ayarları", false},
        {Page::Live, "TCP 8080", "HTTP açık", false},
        {Page::Live, "• Taslak", "Canlı izleme", true},
        {Page::SerialConnection, "2 seri port bulundu", "Kantar veri gönderiyor", false},
        {Page::SerialConnection, "COM portu", "Portları yenile", false},
        {Page::Logs, "1 kayıt · en yeni üstte", "Kayıt konumu", false},
        {Page::GeneralSettings, "Güncel kurulum dosyası", "Tanı klasörünü aç", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} beside {}", c.label, c.beside));
        PageFixture f(2, ImVec2(820.0f, 1400.0f));
        testing::fill_every_page(*f.slot);
        f.slot->draft.stop_bits = 2;  // a draft mark in the narrow tab row
        f.slot->ui.page = c.page;
        auto body = [&] { draw_scale_ui(*f.slot, f.ui.context(), "Kantar 2"); };
        for (int i = 0; i < 4; ++i) f.ui.frame(body);
        auto label = testing::find_exact(f.ui, c.label);
        auto beside = testing::find_exact(f.ui, c.beside);
        ASSERT_TRUE(label && beside) << f.ui.all_text();
        float centre = 0.0f;
        if (c.beside_is_text) {
            centre = beside->line_top + beside->size * 0.5f;
        } else {
            auto frame = f.ui.frame_around(*beside);
            ASSERT_TRUE(frame);
            centre = (frame->min.y + frame->max.y) * 0.5f;
        }
        EXPECT_NEAR(label->line_top + label->size * 0.5f, centre, 1.0f);
    }
}

}  // namespace
}  // namespace kantar
