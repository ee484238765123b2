// The "Kayıtlar" page: the scale's serial-data and events lists with pause,
// search, the level filter, export of the shown rows, clearing one tab (after
// a confirmation) and the log and export folders. Only the rows in view are
// laid out, so 10,000 lines cost what a screenful costs.
#pragma once

namespace kantar {

struct ScaleSlot;

// Height of one list row before the style's vertical item spacing.
inline constexpr float kLogRowHeight = 22.0f;

void show_logs_page(ScaleSlot& slot);

// The dialog's width on a screen of that width: min(width - 64, 420).
float clear_dialog_width(float screen_width);

}  // namespace kantar
