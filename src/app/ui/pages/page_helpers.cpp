/*
 * Shared page helpers built on Dear ImGui: themed text, width measures that match what a later
 * draw takes, buttons, a self-sizing framed area, a wrapping row layout, a clamped u64 drag field
 * and collapsible sections. Each helper pops within the same call every font, colour and style var
 * it pushes. framed_area remembers its height in the window's state storage under its id, so a
 * change in content height shows one frame later. try_measurement_copy gives pages a copy of the
 * measurement state without waiting on the lock.
 */
#include "app/ui/pages/page_helpers.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include <imgui_internal.h>

#include "app/controller/scale_slot.hpp"
#include "app/ui/fonts.hpp"

namespace kantar {
namespace {

// ImGui hides everything from "##" on, including "###", so measurements must drop it:
// "Kaydet##save" is measured as "Kaydet".
std::string_view shown_part(std::string_view label) {
    auto hashes = label.find("##");
    return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

float text_width(std::string_view text, const ImFont* font, float size) {
    const std::string_view shown = shown_part(text);
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
}

}  // namespace

// try_lock does not wait. The result is std::nullopt when the lock is busy, the guard reports
// broken, or the port is closed. Otherwise the state is copied out, so the caller reads it after
// the lock is released.
std::optional<MeasurementState> try_measurement_copy(const ScaleSlot& slot) {
    auto guard = slot.measurement->try_lock();
    if (!guard || guard->broken() || !slot.port_open->load(std::memory_order_acquire)) return std::nullopt;
    return **guard;
}

void colour_text(std::string_view text, ImU32 colour, float size, bool wrap) {
    // A size of 0 or below means the body size.
    FontScope font(FontFamily::Proportional, size > 0.0f ? size : kBodySize);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // Wrap position 0 wraps at the window's content edge.
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void mono_text(std::string_view text, ImU32 colour) {
    FontScope font(FontFamily::Monospace, kMonospaceSize);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// Captures the cursor's left edge and the content region's right edge once, so every item of the
// row wraps against the region where the row was created.
WrapRow::WrapRow(float line_height)
    : left_(ImGui::GetCursorScreenPos().x),
      right_edge_(left_ + ImGui::GetContentRegionAvail().x),
      line_height_(line_height),
      line_top_(ImGui::GetCursorScreenPos().y),
      bottom_(line_top_) {}

// Only rows with a fixed line height place the cursor themselves. After the last item, the cursor
// is moved below the lowest of the line box, the tallest item and the last item, plus item
// spacing. A row with no items leaves the cursor alone.
WrapRow::~WrapRow() {
    if (line_height_ <= 0.0f || first_) return;
    const float bottom = std::max({line_top_ + line_height_, bottom_, ImGui::GetItemRectMax().y});
    ImGui::SetCursorScreenPos(ImVec2(left_, bottom + ImGui::GetStyle().ItemSpacing.y));
}

// Must be called before each item with that item's width. The item stays on the line when the last
// item's right edge, plus the gap, plus its width fits the right edge. For example, an item ending
// at 300 with gap 8 and width 60 stays only if the edge is at least 368. On a wrap, the next line
// starts at max(top + line height, lowest item) plus spacing. An item is centred vertically: a 20
// px item on a 28 px line drops 4.
void WrapRow::next(float item_width, float item_height, float spacing) {
    // A negative spacing means the style's horizontal item spacing.
    const float gap = spacing >= 0.0f ? spacing : ImGui::GetStyle().ItemSpacing.x;
    bool same_line = false;
    if (!first_) {
        const float x = ImGui::GetItemRectMax().x + gap;
        if (x + item_width <= right_edge_) {
            ImGui::SameLine(0.0f, gap);
            same_line = true;
        }
    }
    if (line_height_ > 0.0f) {
        if (!first_) bottom_ = std::max(bottom_, ImGui::GetItemRectMax().y);
        if (!first_ && !same_line)
            line_top_ = std::max(line_top_ + line_height_, bottom_) + ImGui::GetStyle().ItemSpacing.y;
        const float offset = item_height > 0.0f ? std::max((line_height_ - item_height) * 0.5f, 0.0f) : 0.0f;
        const float x = same_line ? ImGui::GetCursorScreenPos().x : left_;
        ImGui::SetCursorScreenPos(ImVec2(x, line_top_ + offset));
        // A label after a framed item would otherwise keep that item's text offset.
        ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0.0f;
    }
    first_ = false;
}

// Equals ImGui's frame height when the field uses the body font size.
float field_height() { return kBodySize + 2.0f * ImGui::GetStyle().FramePadding.y; }

float label_width(std::string_view text, float size) {
    const float s = size > 0.0f ? size : kBodySize;
    return text_width(text, theme_font(FontFamily::Proportional, s), s);
}

// A badge is 12 px semibold text plus 14 px of padding.
float badge_width(std::string_view text) { return text_width(text, semibold_font(12.0f), 12.0f) + 14.0f; }

float button_width(std::string_view text, float min_width) {
    // Matches plain_button's width for the same minimum. small_button_width below gives
    // small_button's natural width.
    return std::max(text_width(text, semibold_font(kButtonSize), kButtonSize) + 2.0f * ImGui::GetStyle().FramePadding.x,
                    min_width);
}

float small_button_width(std::string_view text) {
    return text_width(text, semibold_font(kButtonSize), kButtonSize) + 2.0f * ImGui::GetStyle().FramePadding.x;
}

bool small_button(std::string_view text) {
    // The toolkit's own small button has no vertical padding: its frame is
    // shorter than the text's line. This one keeps the theme's padding.
    FontScope font(FontFamily::Semibold, kButtonSize);
    const std::string label(text);
    return ImGui::Button(label.c_str());
}

// Sized to the text plus frame padding, but never smaller than minimum on either axis. While
// enabled and hovered, an accent outline is drawn, thicker while pressed. A disabled button never
// reports a click.
bool plain_button(std::string_view text, bool enabled, ImVec2 minimum) {
    ImGui::BeginDisabled(!enabled);
    ImFont* font = semibold_font(kButtonSize);
    ImGui::PushFont(font);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const std::string_view shown = shown_part(text);
    const ImVec2 ts = font->CalcTextSizeA(kButtonSize, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size());
    const ImVec2 size(std::max(ts.x + 2.0f * padding.x, minimum.x), std::max(ts.y + 2.0f * padding.y, minimum.y));
    const std::string label(text);
    const bool clicked = ImGui::Button(label.c_str(), size);
    if (enabled && ImGui::IsItemHovered()) {
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kAccent,
                                            ImGui::GetStyle().FrameRounding, 0, ImGui::IsItemActive() ? 1.5f : 1.0f);
    }
    ImGui::PopFont();
    // Pops in reverse order of the pushes above.
    ImGui::EndDisabled();
    return clicked && enabled;
}

bool copy_button(std::string_view label, std::string_view text) {
    if (!small_button(label)) return false;
    // The clipboard call needs a terminated string, which a string_view need not be.
    const std::string copy(text);
    ImGui::SetClipboardText(copy.c_str());
    return true;
}

void item_tooltip(std::string_view text) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

// A negative style width means the full available width. The child's height comes from storage
// under the same id. Before anything is stored, it is the padding on both sides plus 1. After the
// body runs, its measured height is stored for the next frame.
void framed_area(std::string_view id_text, const FrameStyle& style, const std::function<void()>& body) {
    const float width = style.width >= 0.0f ? style.width : ImGui::GetContentRegionAvail().x;
    const ImGuiID id = ImGui::GetID(id_text.data(), id_text.data() + id_text.size());
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float least = 2.0f * style.padding.y + 1.0f;
    const float height = storage->GetFloat(id, least);

    ImGui::PushStyleColor(ImGuiCol_ChildBg, style.fill);
    ImGui::PushStyleColor(ImGuiCol_Border, style.border);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, style.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, style.border_size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.padding);
    const bool open = ImGui::BeginChild(
        id, ImVec2(std::max(width, 1.0f), height), style.border_size > 0.0f,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding);
    // The pops come right after BeginChild so children created inside the body do not inherit this
    // fill, border or padding.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    if (open) {
        ImGui::BeginGroup();
        if (body) body();
        ImGui::EndGroup();
        // The measured height is the group's bottom relative to the window's top, plus the bottom
        // padding.
        const float measured = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + style.padding.y;
        storage->SetFloat(id, std::max(measured, least));
    }
    // ImGui requires EndChild even when BeginChild returned false.
    ImGui::EndChild();
}

bool whole_number_field(std::string_view id, std::uint64_t& value, std::uint64_t min, std::uint64_t max, ClampMode mode,
                        float width) {
    const std::uint64_t clamped = std::clamp(value, min, std::max(min, max));
    if (mode == ClampMode::WriteBack) value = clamped;
    std::uint64_t shown = clamped;
    const std::string label(id);
    ImGui::SetNextItemWidth(width);
    const bool changed = ImGui::DragScalar(label.c_str(), ImGuiDataType_U64, &shown, 0.25f, &min, &max, "%llu",
                                           ImGuiSliderFlags_AlwaysClamp);
    if (!changed) return false;
    shown = std::clamp(shown, min, std::max(min, max));
    if (mode == ClampMode::DisplayOnly && shown == clamped) return false;
    value = shown;
    return true;
}

// Returns the width if the available space allows it, otherwise the available width, and never
// less than 1.
float fitted_width(float width) { return std::max(std::min(width, ImGui::GetContentRegionAvail().x), 1.0f); }

bool begin_section(std::string_view title, std::string_view id) {
    // With "title###id", only the id part identifies the node, so changing the title keeps the
    // section's open state.
    const std::string label = std::string(title) + "###" + std::string(id);
    return ImGui::TreeNodeEx(label.c_str(), ImGuiTreeNodeFlags_SpanAvailWidth);
}

void end_section() { ImGui::TreePop(); }

// Draws a line one text-line high with 6 px on each side. The 1 px Dummy makes ImGui advance past
// the line, so the next item starts after it.
void vertical_separator() {
    ImGui::SameLine(0.0f, 6.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetTextLineHeight();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, pos.y), ImVec2(pos.x, pos.y + height), kBorder, 1.0f);
    ImGui::Dummy(ImVec2(1.0f, height));
    ImGui::SameLine(0.0f, 6.0f);
}

void separator_with_spacing(float spacing) {
    // Subtracts the item spacing ImGui adds after each dummy, so the gap on each side of the
    // separator comes to `spacing`.
    ImGui::Dummy(ImVec2(0.0f, spacing - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, spacing - ImGui::GetStyle().ItemSpacing.y));
}

}  // namespace kantar
