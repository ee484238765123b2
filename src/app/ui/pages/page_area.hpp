// The page area: the central panel's content, which draws the selected
// scale's current page.
#pragma once

namespace kantar {

struct ScaleSlot;

void show_page_area(ScaleSlot& slot);

}  // namespace kantar
