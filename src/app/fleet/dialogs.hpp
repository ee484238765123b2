// The fleet's three modal dialogs: "Kantarları yönet", "Kantarı kaldır" and
// "Değişiklikler kaydedilmedi". The update decides which one shows and
// closes it on Escape or a click outside; these draw the bodies.
#pragma once

#include "app/fleet/fleet.hpp"

namespace kantar {

inline constexpr std::string_view kManageDialogId = "Kantarları yönet##fleet_manage";
inline constexpr std::string_view kRemoveDialogId = "Kantarı kaldır##fleet_remove";
inline constexpr std::string_view kUnsavedDialogId = "Değişiklikler kaydedilmedi##fleet_unsaved";

inline constexpr std::size_t kMaxScaleNameChars = 80;

void manage_scales_dialog(FleetApp& app, Frame& frame);
void rename_scale_row(FleetApp& app);
void add_remove_scale_row(FleetApp& app);
void operation_error_row(const FleetApp& app);

void remove_scale_dialog(FleetApp& app, Frame& frame);
void remove_confirm_buttons(FleetApp& app);

void unsaved_changes_dialog(FleetApp& app, Frame& frame);
void unsaved_scales_list(FleetApp& app);
// The height the list's entries take at `width`, before any limit.
float unsaved_scales_list_height(const FleetApp& app, float width);
void unsaved_changes_buttons(FleetApp& app, Frame& frame);

// The content width: min(screen width - 64, maximum).
float dialog_content_width(float screen_width, float maximum);
// Whether the selected scale can be removed now (no worker, none stopping).
bool selected_scale_removable(const FleetApp& app);
// Keeps at most `limit` characters (code points) of UTF-8 text.
void clamp_chars(std::string& text, std::size_t limit);

}  // namespace kantar
