#include "app/ui/pages/page_area.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/controller/scale_slot.hpp"
#include "app/ui/pages/page_table.hpp"
#include "app/ui/theme.hpp"

namespace kantar {
namespace {

constexpr float kPageMargin = 20.0f;

// A child window without fill or border whose padding is the page margin.
bool begin_margin_frame(const char* id, ImGuiWindowFlags flags) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPageMargin, kPageMargin));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    const bool open = ImGui::BeginChild(id, ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)), false,
                                        flags | ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    return open;
}

}  // namespace

std::string page_scroll_id(std::uint64_t scale_id, Page page) {
    return fmt::format("page_scroll_{}_{}", scale_id, page_title(page));
}

void show_page_area(ScaleSlot& slot) {
    const PageEntry& page = page_entry(slot.ui.page);
    if (page.page == Page::Logs) {
        // No outer scroll area: the logs list scrolls by itself and fills the page.
        if (begin_margin_frame("logs_page_frame", ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
            page.draw(slot);
        ImGui::EndChild();
        return;
    }
    const std::string id = page_scroll_id(slot.scale_id, page.page);
    if (begin_margin_frame(id.c_str(), 0)) show_page_body(slot);
    ImGui::EndChild();
}

void show_page_body(ScaleSlot& slot) {
    // The cards take the available width themselves; the logs page never
    // comes here (the page area draws it in its own frame).
    page_entry(slot.ui.page).draw(slot);
}

float page_layout_width() {
    // Inside a card the page's scroll bar belongs to an enclosing window.
    float hidden = 0.0f;
    for (const ImGuiWindow* w = ImGui::GetCurrentWindow(); w != nullptr;
         w = (w->Flags & ImGuiWindowFlags_ChildWindow) ? w->ParentWindow : nullptr)
        hidden += w->ScrollbarSizes.x;
    return std::max(ImGui::GetContentRegionAvail().x + hidden, 0.0f);
}

bool begin_settings_grid(const char* id, ImVec2 spacing) {
    // Half the spacing on each side of a cell; no padding at the outer edges.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(spacing.x * 0.5f, spacing.y * 0.5f));
    const bool open = ImGui::BeginTable(
        id, 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX | ImGuiTableFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    return open;
}

void end_settings_grid() { ImGui::EndTable(); }

void grid_label(std::string_view label, ImU32 colour) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::PopStyleColor();
    ImGui::TableSetColumnIndex(1);
}

}  // namespace kantar
