// Every page of a scale can be read to its end with the mouse wheel, in the
// program's default window and in its smallest one: with every collapsible
// section open and the lists full, the wheel brings the page's last card
// wholly into view above the action bar (or the window's bottom edge), and
// the wheel brings it back to the top from there, over a card or the margin.
// The live card, the serial page's settings cards and the raw-data panels
// keep one layout whether or not their page scrolls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/ui/pages/page_area.hpp"
#include "app/ui/pages/page_table.hpp"
#include "app/ui/theme.hpp"
#include "app_fleet/fleet_rig.hpp"
#include "app_fleet/page_scroll.hpp"

namespace kantar::testing {
namespace {

struct WindowSize {
    float width, height;
};
constexpr WindowSize kDefaultSize{980.0f, 720.0f};
constexpr WindowSize kMinimumSize{760.0f, 600.0f};

std::string size_name(WindowSize s) { return fmt::format("{:.0f}x{:.0f}", s.width, s.height); }

struct PagePlaces {
    ImVec2 card;    // over the first card
    ImVec2 margin;  // in the page's left margin
};

PagePlaces places_of(Screen& s) {
    const PageView view = page_view(s.rig.ui().context(), s.slot());
    EXPECT_TRUE(view.found);
    const float y = view.visible.Min.y + 0.5f * (view.visible.Max.y - view.visible.Min.y);
    return {ImVec2(view.visible.Min.x + 0.5f * (view.visible.Max.x - view.visible.Min.x), y),
            ImVec2(view.visible.Min.x + 8.0f, y)};
}

class PageScroll : public ::testing::TestWithParam<WindowSize> {};

TEST_P(PageScroll, EveryPageReachesItsLastCardWithTheWheelAndComesBackToTheTop) {
    const WindowSize size = GetParam();
    for (Page page : {Page::Live, Page::SerialConnection, Page::PacketParsing, Page::HttpServer,
                      Page::GeneralSettings}) {
        SCOPED_TRACE(fmt::format("{} at {}", page_title(page), size_name(size)));
        Screen s{FleetRig(rig_options(ImVec2(size.width, size.height))), nullptr};
        start_screen(s);
        ASSERT_FALSE(HasFatalFailure());
        open_full_page(s, page, ImVec2(size.width, size.height));
        ASSERT_FALSE(HasFatalFailure());
        ImGuiContext* context = s.rig.ui().context();
        const PageView top = page_view(context, s.slot());
        ASSERT_TRUE(top.found);
        EXPECT_EQ(top.scroll_y, 0.0f);
        // The page area ends where the action bar (or the window) begins.
        EXPECT_LE(top.visible.Max.y, top.bottom_edge + 0.5f);
        ASSERT_GT(top.last_card.Max.y, top.bottom_edge) << "the open page is taller than the window";
        const std::optional<DrawnText> first = s.rig.ui().find_text(first_text_of(page));
        ASSERT_TRUE(first) << first_text_of(page);

        const PagePlaces at = places_of(s);
        wheel_until_still(s, at.card, -1.0f);
        const PageView end = page_view(context, s.slot());
        EXPECT_GT(end.scroll_y, 0.0f);
        EXPECT_LE(end.last_card.Max.y, end.bottom_edge)
            << "the last card ends " << end.last_card.Max.y - end.bottom_edge << " px behind the bottom edge";
        // Its bottom border is drawn, not clipped.
        EXPECT_TRUE(bottom_border_drawn(s.rig.ui(), end)) << "no border at y " << end.last_card.Max.y;
        for (std::string_view text : last_texts_of(page)) {
            auto drawn = s.rig.ui().find_text(text);
            if (!drawn) {
                ADD_FAILURE() << text << " is not in view\n" << s.rig.ui().all_text();
                continue;
            }
            EXPECT_LE(drawn->max.y, std::min(drawn->clip.w, end.bottom_edge)) << text << " is cut";
        }

        // From where it stopped, a notch up moves what the user sees.
        wheel(s, at.card, 1.0f);
        EXPECT_GT(page_view(context, s.slot()).last_card.Max.y, end.last_card.Max.y + 10.0f)
            << "a notch up left the last card where it was";
        // Back up to the top, over the margin.
        wheel_until_still(s, at.margin, 1.0f);
        const PageView back = page_view(context, s.slot());
        EXPECT_EQ(back.scroll_y, 0.0f);
        const std::optional<DrawnText> again = s.rig.ui().find_text(first_text_of(page));
        ASSERT_TRUE(again);
        EXPECT_FLOAT_EQ(again->min.y, first->min.y);
        // And down again over the card, then up over it.
        wheel(s, at.card, -1.0f);
        EXPECT_GT(page_view(context, s.slot()).scroll_y, 0.0f) << "the wheel moves the page from the top again";
        wheel_until_still(s, at.card, 1.0f);
        EXPECT_EQ(page_view(context, s.slot()).scroll_y, 0.0f);
    }
}

// Whether the text `right` sits on the same line as `left`, to its right.
bool texts_side_by_side(const HeadlessUi& ui, std::string_view left_text, std::string_view right_text) {
    auto left = nth_exact(ui, left_text);
    auto right = nth_exact(ui, right_text);
    EXPECT_TRUE(left && right) << ui.all_text();
    if (!left || !right) return false;
    return std::abs(right->min.y - left->min.y) < 4.0f && right->min.x > left->max.x;
}

// Whether the weight and connection parts of the live card sit side by side.
bool live_parts_side_by_side(const HeadlessUi& ui) {
    return texts_side_by_side(ui, "TARTIM DEĞERİ", "BAĞLANTI VE YAYIN");
}

TEST(LiveCardLayout, KeepsItsLayoutWhenThePageStartsToScroll) {
    for (WindowSize size : {kDefaultSize, kMinimumSize}) {
        SCOPED_TRACE(size_name(size));
        Screen s{FleetRig(rig_options(ImVec2(size.width, size.height))), nullptr};
        start_screen(s);
        ASSERT_FALSE(HasFatalFailure());
        s.slot().ui.page = Page::Live;
        for (int i = 0; i < 4; ++i) s.frame();
        const PageView closed = page_view(s.rig.ui().context(), s.slot());
        ASSERT_TRUE(closed.found);
        ASSERT_EQ(closed.scroll_max_y, 0.0f) << "with the details closed the page fits";
        EXPECT_TRUE(live_parts_side_by_side(s.rig.ui()));

        auto title = nth_exact(s.rig.ui(), "Ham veri ve bağlantı tanılama");
        ASSERT_TRUE(title);
        s.rig.click(*s.app, centre_of(*title));
        // The cards take their height from the frame before.
        for (int i = 0; i < 4; ++i) s.frame();
        for (int i = 0; i < 4; ++i) {
            s.frame();
            ASSERT_GT(page_view(s.rig.ui().context(), s.slot()).scroll_max_y, 0.0f) << "open, the page scrolls";
            EXPECT_TRUE(live_parts_side_by_side(s.rig.ui())) << "frame " << i;
        }
    }
}

// A layout that changes at a width: the two texts that sit side by side in
// its wide form, the page it is on, the sections that show it, and window
// widths between which it changes once.
struct WidthLayout {
    std::string_view name;
    Page page;
    std::vector<SectionTitle> sections;
    std::string_view left, right;
    float narrow, wide;
};

constexpr std::string_view kPortCard = "Port ayarları";
constexpr std::string_view kReadingCard = "Okuma ve yeniden bağlanma";

// The serial cards change both under the top bar and beside the side panel.
const WidthLayout kWidthLayouts[] = {
    {"serial cards, top bar", Page::SerialConnection, {}, kPortCard, kReadingCard, 760.0f, 899.0f},
    {"serial cards, side panel", Page::SerialConnection, {}, kPortCard, kReadingCard, 900.0f, 1400.0f},
    {"raw panels", Page::Live, {{"Ham veri ve bağlantı tanılama"}}, "Son okuma", "Tamamlanan paket", 900.0f, 1400.0f},
};

constexpr float kTallWindow = 3000.0f;

bool side_by_side(const HeadlessUi& ui, const WidthLayout& layout) {
    return texts_side_by_side(ui, layout.left, layout.right);
}

bool side_by_side_at(Screen& s, const WidthLayout& layout, float width, float height) {
    s.rig.ui().set_display_size(ImVec2(width, height));
    for (int i = 0; i < 3; ++i) s.frame();
    return side_by_side(s.rig.ui(), layout);
}

TEST(WidthLayouts, KeepTheirLayoutWhenThePageStartsToScroll) {
    for (const WidthLayout& layout : kWidthLayouts) {
        SCOPED_TRACE(layout.name);
        Screen s{FleetRig(rig_options(ImVec2(layout.wide, kTallWindow))), nullptr};
        start_screen(s);
        ASSERT_FALSE(HasFatalFailure());
        s.slot().ui.page = layout.page;
        for (int i = 0; i < 3; ++i) s.frame();
        for (const SectionTitle& section : layout.sections) {
            auto title = nth_exact(s.rig.ui(), section.title, section.occurrence);
            ASSERT_TRUE(title) << section.title;
            s.rig.click(*s.app, centre_of(*title));
            for (int i = 0; i < 3; ++i) s.frame();
        }
        // The narrowest whole window width of the wide form, the page not scrolling.
        float narrow = layout.narrow;
        float wide = layout.wide;
        ASSERT_FALSE(side_by_side_at(s, layout, narrow, kTallWindow));
        ASSERT_TRUE(side_by_side_at(s, layout, wide, kTallWindow));
        while (wide - narrow > 1.0f) {
            const float middle = std::floor((narrow + wide) * 0.5f);
            (side_by_side_at(s, layout, middle, kTallWindow) ? wide : narrow) = middle;
        }
        // Half a scroll bar below the change, and half and one and a half
        // above it: at half above, the page's scroll bar alone would take
        // the width below the change.
        const float bar = s.rig.ui().context()->Style.ScrollbarSize;
        for (float offset : {-0.5f * bar, 0.5f * bar, 1.5f * bar}) {
            const float width = wide + offset;
            SCOPED_TRACE(fmt::format("window {:.0f} px wide", width));
            const bool before = side_by_side_at(s, layout, width, kTallWindow);
            EXPECT_EQ(before, offset > 0.0f);
            const PageView tall = page_view(s.rig.ui().context(), s.slot());
            ASSERT_TRUE(tall.found);
            ASSERT_EQ(tall.scroll_max_y, 0.0f) << "in the tall window the page fits";
            // Shorter, so that the page's last 40 px are out of view.
            const float height = kTallWindow - (tall.visible.Max.y - tall.last_card.Max.y) - 40.0f;
            s.rig.ui().set_display_size(ImVec2(width, height));
            for (int i = 0; i < 4; ++i) {
                s.frame();
                ASSERT_GT(page_view(s.rig.ui().context(), s.slot()).scroll_max_y, 0.0f) << "the page scrolls";
                EXPECT_EQ(side_by_side(s.rig.ui(), layout), before) << "frame " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DefaultAndMinimumWindow, PageScroll, ::testing::Values(kDefaultSize, kMinimumSize),
                         [](const auto& param_info) { return size_name(param_info.param); });

}  // namespace
}  // namespace kantar::testing
