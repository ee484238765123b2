// The page area: the central panel's content, which draws the selected
// scale's current page with a 20 px margin (the logs page in a plain frame,
// every other page in a scroll area of its own per scale and page).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/controller/page.hpp"

namespace kantar {

struct ScaleSlot;

void show_page_area(ScaleSlot& slot);
// The page dispatch: the body of the slot's page, drawn inside its scroll area.
void show_page_body(ScaleSlot& slot);

// The width at hand in the current window as if its vertical scroll bar, and
// those of the windows it sits in (a card in the page), were hidden. A layout
// that changes at a width judges it by this, so a page that grows tall enough
// to scroll keeps the layout it had.
float page_layout_width();

// Id of a page's scroll area inside the scale's id scope, made from the scale
// id and the page's title: every page of every scale scrolls alone.
std::string page_scroll_id(std::uint64_t scale_id, Page page);

// A two-column grid of labels and controls for the settings pages: `spacing`
// is the space between the columns and between the rows.
bool begin_settings_grid(const char* id, ImVec2 spacing);
void end_settings_grid();
// Starts a row with the label (vertically aligned to a control) in the first
// column; the control follows in the second.
void grid_label(std::string_view label, ImU32 colour);

}  // namespace kantar
