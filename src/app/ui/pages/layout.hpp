// The scale window around the pages: the top bar (page header or page tabs),
// the settings tab row, the action bar of the settings pages and the central
// area, each a panel of its own per scale; and the guard that stops a scale
// whose drawing panicked.
#pragma once

#include <functional>
#include <string_view>

#include <imgui.h>

#include "app/controller/page.hpp"

namespace kantar {

struct ScaleSlot;

// The central area's body; show_page_area unless a test swaps it.
using PageAreaFn = std::function<void(ScaleSlot&)>;

// Draws the scale's panels in what is left of the main viewport's work area
// (a fleet side panel drawn before with ImGui::BeginViewportSideBar keeps its
// place); false when nothing was drawn (the scale was
// stopped earlier, or its drawing panicked just now and stopped it).
bool draw_scale_ui(ScaleSlot& slot, ImGuiContext* context, std::string_view display_name);
bool draw_scale_ui(ScaleSlot& slot, ImGuiContext* context, std::string_view display_name, const PageAreaFn& page_area);

// Panel bodies and their pieces.
void show_main_navigation_panel(ScaleSlot& slot, std::string_view display_name, bool wide);
void show_settings_navigation_panel(ScaleSlot& slot);
void show_action_bar_panel(ScaleSlot& slot);
void show_nav_header(ScaleSlot& slot, std::string_view display_name);
void show_page_title(const ScaleSlot& slot, std::string_view display_name);
void show_main_navigation(ScaleSlot& slot);
void show_settings_navigation(ScaleSlot& slot);
void show_settings_actions(ScaleSlot& slot);
void show_save_error(std::string_view error);

// The brand word and subtitle of the fleet's navigation.
void brand_header();

}  // namespace kantar
