// The page area: each page of each scale keeps its own scroll position, the
// logs page sits in a plain frame without an outer scroll area and fills the
// window's height, and the dispatch draws the right body.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/controller/scale_slot.hpp"
#include "app/ui/pages/page_area.hpp"
#include "app/ui/theme.hpp"
#include "app_pages_http_logs/page_rig.hpp"

namespace kantar {
namespace {

using testing::PageRig;

// Rolls the mouse wheel over `at` for one frame. The mouse moves there first:
// the toolkit keeps sending the wheel to the last wheeled window until it does.
void wheel(PageRig& rig, ImVec2 at, float amount, const std::function<void()>& body) {
    rig.ui().move_mouse(ImVec2(at.x + 40.0f, at.y + 40.0f));
    rig.ui().window_frame(body);
    rig.ui().move_mouse(at);
    rig.ui().window_frame(body);
    ImGui::SetCurrentContext(rig.ui().context());
    ImGui::GetIO().MouseWheel = amount;
    rig.ui().window_frame(body);
    rig.draw(body);
}

TEST(PageArea, DispatchDrawsTheBodyOfEachPage) {
    PageRig rig;
    ScaleSlot& slot = rig.slot();
    auto body = [&] { show_page_area(slot); };
    slot.ui.page = Page::HttpServer;
    rig.draw(body);
    EXPECT_TRUE(rig.find("PAVRON bağlantısı"));
    EXPECT_TRUE(rig.find("Bağlantı yardımı"));
    slot.ui.page = Page::GeneralSettings;
    rig.draw(body);
    EXPECT_TRUE(rig.find("Dosya kaydı"));
    EXPECT_FALSE(rig.find("PAVRON bağlantısı"));
    slot.ui.page = Page::Logs;
    rig.draw(body);
    EXPECT_TRUE(rig.find("Kayıtlarda ara"));
    EXPECT_FALSE(rig.find("Dosya kaydı"));
    // A page's content starts 20 px in from the area's edges.
    slot.ui.page = Page::HttpServer;
    rig.draw(body);
    auto title = rig.find("PAVRON bağlantısı");
    ASSERT_TRUE(title);
    // The test window's own padding comes first; then the margin and the card's.
    ImGui::SetCurrentContext(rig.ui().context());
    const float left = ImGui::GetStyle().WindowPadding.x + 20.0f + 16.0f;
    EXPECT_GE(title->min.x, left);
    EXPECT_LT(title->min.x, left + 3.0f);
}

TEST(PageArea, PageBodyDrawsThePageWithoutTheAreaAroundIt) {
    PageRig rig;
    ScaleSlot& slot = rig.slot();
    auto body = [&] { show_page_body(slot); };
    slot.ui.page = Page::HttpServer;
    rig.draw(body);
    EXPECT_TRUE(rig.find("PAVRON bağlantısı"));
    EXPECT_TRUE(rig.find("Bağlantı yardımı"));
    auto title = rig.find("PAVRON bağlantısı");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->window.find("page_scroll"), std::string::npos) << title->window;
    slot.ui.page = Page::Live;
    rig.draw(body);
    EXPECT_TRUE(rig.find("TARTIM DEĞERİ"));
    EXPECT_FALSE(rig.find("PAVRON bağlantısı"));
}

TEST(PageArea, EachPageKeepsItsScrollPosition) {
    PageRig rig(2, true, ImVec2(1280, 420));
    ScaleSlot& slot = rig.slot();
    auto body = [&] { show_page_area(slot); };
    const ImVec2 inside(640, 200);

    slot.ui.page = Page::GeneralSettings;
    rig.draw(body);
    ASSERT_TRUE(rig.find("Kurulum ve destek"));
    const float general_top = rig.find("Kurulum ve destek")->min.y;
    wheel(rig, inside, -3.0f, body);
    const float general_scrolled = rig.find("Kurulum ve destek")->min.y;
    ASSERT_LT(general_scrolled, general_top - 20.0f);

    slot.ui.page = Page::HttpServer;
    rig.draw(body);
    ASSERT_TRUE(rig.find("Paylaşımı başlat"));
    const float http_top = rig.find("Paylaşımı başlat")->min.y;

    wheel(rig, inside, -1.0f, body);
    const float http_scrolled = rig.find("Paylaşımı başlat")->min.y;
    ASSERT_LT(http_scrolled, http_top - 10.0f);

    slot.ui.page = Page::GeneralSettings;
    rig.draw(body);
    EXPECT_FLOAT_EQ(rig.find("Kurulum ve destek")->min.y, general_scrolled);
    slot.ui.page = Page::HttpServer;
    rig.draw(body);
    EXPECT_FLOAT_EQ(rig.find("Paylaşımı başlat")->min.y, http_scrolled);
    EXPECT_EQ(page_scroll_id(2, Page::HttpServer), "page_scroll_2_HTTP sunucusu");
    EXPECT_NE(page_scroll_id(2, Page::HttpServer), page_scroll_id(3, Page::HttpServer));
}

TEST(PageArea, LogsPageHasNoOuterScrollAreaAndFillsTheHeight) {
    PageRig rig(2, true, ImVec2(1280, 600));
    ScaleSlot& slot = rig.slot();
    for (int i = 0; i < 500; ++i) slot.serial_lines.push_back(fmt::format("satır {}", i));
    auto body = [&] { show_page_area(slot); };
    slot.ui.page = Page::Logs;
    rig.draw(body);
    auto search = rig.find("Kayıtlarda ara");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->window.find("page_scroll"), std::string::npos) << search->window;
    EXPECT_NE(search->window.find("logs_page_frame"), std::string::npos) << search->window;
    // A wheel over the controls above the list moves nothing.
    wheel(rig, ImVec2(search->min.x, search->min.y), -5.0f, body);
    EXPECT_FLOAT_EQ(rig.find("Kayıtlarda ara")->min.y, search->min.y);
    // The list frame's border reaches down to the page margin.
    // (Below the test window's padding, whose own border is the display's edge.)
    ImGui::SetCurrentContext(rig.ui().context());
    const float bottom = 600.0f - ImGui::GetStyle().WindowPadding.y - 20.0f;
    float lowest = 0;
    for (int y = 500; y <= 590; ++y)
        if (rig.ui().count_shape_vertices(kBorder, ImVec4(0, float(y), 1280, float(y) + 1.0f)) > 0) lowest = float(y);
    EXPECT_GE(lowest, bottom - 2.0f);
    EXPECT_LE(lowest, bottom + 1.0f);

    // Other pages do scroll inside their own area.
    slot.ui.page = Page::GeneralSettings;
    rig.draw(body);
    auto card = rig.find("Dosya kaydı");
    ASSERT_TRUE(card);
    EXPECT_NE(card->window.find("page_scroll_2_Genel ayarlar"), std::string::npos) << card->window;
}

}  // namespace
}  // namespace kantar
