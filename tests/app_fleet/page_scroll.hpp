// What the page-scroll suites share: scale 1 with every list of its pages
// full, the collapsible sections of each page, and where the selected
// page's scroll area, its last card and the action bar are in a frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui_internal.h>

#include "app/controller/scale_slot.hpp"
#include "app_fleet/fleet_rig.hpp"
#include "app_ui/headless_ui.hpp"
#include "settings/config.hpp"

namespace kantar::testing {

// Scans that find two COM ports and four network addresses.
ScaleSlotOptions full_lists_scans();
// Scale 1's settings: a chosen port, its HTTP server started at launch on
// 127.0.0.1:`http_port`.
Config full_lists_config(std::uint16_t http_port);
// A fresh weight, raw data and a packet, and 20 serial-data lines.
void fill_full_lists(ScaleSlot& slot);

struct SectionTitle {
    std::string_view title;
    int occurrence = 0;  // the n-th run of that exact text, from 0
};
// Every collapsible section of a page, in the order they are opened.
std::vector<SectionTitle> sections_of(Page page);
// A text at the top of the page, and texts at the end of its last card.
std::string_view first_text_of(Page page);
std::vector<std::string_view> last_texts_of(Page page);

std::optional<DrawnText> nth_exact(const HeadlessUi& ui, std::string_view text, int occurrence = 0);
inline ImVec2 centre_of(const DrawnText& t) { return ImVec2((t.min.x + t.max.x) * 0.5f, (t.min.y + t.max.y) * 0.5f); }

// The selected page of `slot` as the last frame of `context` laid it out.
struct PageView {
    bool found = false;
    float scroll_y = 0.0f;
    float scroll_max_y = 0.0f;
    ImRect visible;            // where the page's content shows
    float bottom_edge = 0.0f;  // the action bar's top, else the window's bottom
    ImRect last_card;          // the lowest card of the page
    std::string last_card_window;
    float content_width = 0.0f;  // the page's width for its cards
};
PageView page_view(ImGuiContext* context, const ScaleSlot& slot);
float page_scroll_y(ImGuiContext* context, const ScaleSlot& slot);
// A headless fleet whose scale 1 has its lists full (fill_full_lists) and
// its HTTP server running, with the real pages.
struct Screen {
    FleetRig rig;
    std::unique_ptr<FleetApp> app;
    ScaleSlot& slot() { return *app->slots[0]; }
    void frame() { rig.run_frame(*app); }
};
RigOptions rig_options(ImVec2 display);
void start_screen(Screen& s);
// Shows `page` with every section of it open, in a window of `size`.
void open_full_page(Screen& s, Page page, ImVec2 size);
// One notch of the wheel over `at` (negative: down), after the pointer got
// there; then three frames, since cards take their height from the frame
// before: what the user then sees.
void wheel(Screen& s, ImVec2 at, float notches);
// Wheels until the page stops moving (three notches in a row move nothing);
// the notches it took.
int wheel_until_still(Screen& s, ImVec2 at, float notches);

// The last card's bottom border was drawn where the card ends, unclipped.
bool bottom_border_drawn(const HeadlessUi& ui, const PageView& view);

}  // namespace kantar::testing
