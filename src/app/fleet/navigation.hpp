// The fleet's part of the window: the side navigation (wide windows) or the
// top bar (narrow ones) listing the pages and the scales, the fleet message,
// and the panel shown instead of a scale stopped by a fatal error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/fleet/fleet.hpp"

namespace kantar {

inline constexpr std::string_view kDraftSuffix = " · Taslak";
inline constexpr std::string_view kManageScalesLabel = "Kantarları yönet";
inline constexpr std::string_view kStoppingPanelText =
    "Bu kantarın bağlantıları güvenli biçimde durduruluyor. Diğer kantarları üst menüden seçebilirsiniz.";

inline constexpr ImU32 kNavSlate = IM_COL32(37, 49, 63, 255);
inline constexpr ImU32 kNavGrey = IM_COL32(98, 112, 128, 255);
inline constexpr ImU32 kNavTeal = IM_COL32(15, 111, 105, 255);
inline constexpr ImU32 kMessageRed = IM_COL32(165, 52, 42, 255);

inline constexpr std::size_t kComboNameChars = 25;
inline constexpr std::size_t kListRowNameChars = 32;

void show_side_navigation(FleetApp& app, bool selection_changed, std::uint64_t selected_id);
void show_top_bar(FleetApp& app);
void show_brand_icon();
void show_settings_menu(ScaleSlot& slot);
void show_scales_heading(std::size_t count);
void show_scale_list(FleetApp& app, bool selection_changed);
// One card; may change `current`.
void scale_list_card(FleetApp& app, std::size_t index, std::size_t& current, bool selection_changed);
void show_scale_selector(FleetApp& app);
void scale_selector_dropdown(FleetApp& app, std::size_t& current);
void fleet_navigation_item(FleetApp& app, std::size_t index, std::size_t& current);
void show_stopping_panel(std::string_view name, std::string_view fatal_error);

// The second line of a card: the status and " · Taslak" when unsaved.
std::string scale_card_status_line(const FleetApp& app, std::size_t index);
// "{name cut to 32} · {status}{ · Taslak}".
std::string fleet_navigation_item_text(const FleetApp& app, std::size_t index);
// "Hata günlüğü: {crash.log beside config.json}".
std::string crash_log_line();

}  // namespace kantar
