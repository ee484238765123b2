/*
 * Draws the shared widgets from immediate-mode toolkit calls: most push styles or a font, submit
 * one toolkit item, pop them again, then paint extra shapes on the window draw list at the
 * rectangle of the item just submitted. Each push is matched by a pop in the same function, so
 * callers find the style stacks as they left them. A card keeps its measured height in its parent
 * window's state storage under the title's id, so it reaches its content's height one frame after
 * that content changes. The combo preview and selectable rows draw their text themselves, so "##"
 * in it is shown rather than read as an id.
 */
#include "app/ui/widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include <imgui_internal.h>

#include "app/ui/fonts.hpp"

namespace kantar {
namespace {

// The shown part of a "label##id".
std::string_view shown_part(std::string_view label) {
    // The first "##" ends the shown part: "Save##dialog" gives "Save", a label with no "##" comes
    // back whole.
    auto hashes = label.find("##");
    return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

// Wrap width 0 turns wrapping off and FLT_MAX sets no width limit; the end pointer is passed, so
// the view needs no terminator.
ImVec2 text_size(std::string_view text, const ImFont* font, float size) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void draw_text(ImDrawList* draw_list, const ImFont* font, float size, ImVec2 pos, ImU32 colour, std::string_view text) {
    draw_list->AddText(font, size, pos, colour, text.data(), text.data() + text.size());
}

// The toolkit draws one border colour for every state; the accent borders of
// hovered and pressed buttons are painted over it.
void draw_state_border() {
    // Must run right after the item it decorates, since the hover, active and rectangle queries
    // all read the last submitted item; a pressed button is still hovered, so it gets the thicker
    // 1.5 px border.
    if (!ImGui::IsItemHovered()) return;
    const float rounding = ImGui::GetStyle().FrameRounding;
    const float thickness = ImGui::IsItemActive() ? 1.5f : 1.0f;
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kAccent, rounding, 0,
                                        thickness);
}

// Measured without the hidden "##" suffix, so the id does not widen the button; e.g. text 40 px
// wide with 8 px padding gives 56, raised to a 72 minimum.
ImVec2 button_size(std::string_view text, const ImFont* font, float font_size, ImVec2 minimum) {
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 ts = text_size(shown_part(text), font, font_size);
    return ImVec2(std::max(ts.x + 2.0f * padding.x, minimum.x), std::max(ts.y + 2.0f * padding.y, minimum.y));
}

// The font is pushed before Button so the toolkit measures and draws the label in it; the
// std::string copy gives the toolkit a terminated label, and draw_state_border follows Button
// directly so it reads this button's state.
bool framed_button(std::string_view text, ImVec2 minimum) {
    ImFont* font = semibold_font(kButtonSize);
    ImGui::PushFont(font);
    const std::string label(text);
    const bool clicked = ImGui::Button(label.c_str(), button_size(text, font, kButtonSize, minimum));
    draw_state_border();
    ImGui::PopFont();
    return clicked;
}

}  // namespace

BadgeColours badge_colours(BadgeTone tone) {
    switch (tone) {
        case BadgeTone::Neutral:
            return {rgb(98, 112, 128), rgb(237, 241, 243)};
        case BadgeTone::Success:
            return {rgb(28, 110, 75), rgb(230, 244, 235)};
        case BadgeTone::Warning:
            return {rgb(142, 86, 16), rgb(252, 242, 224)};
        case BadgeTone::Error:
            return {rgb(165, 52, 42), rgb(252, 234, 232)};
    }
    // Reached only for a value cast from a number outside the four named tones.
    return {kMutedText, rgb(237, 241, 243)};
}

void add_space(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

void semibold_text(std::string_view text, float size, ImU32 colour) {
    FontScope font(FontFamily::Semibold, size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// The title is drawn at 18 px, then the description in muted 12.5 px, wrapped; width_before is not
// read.
void card_body(float width_before, std::string_view title, std::string_view description,
               const std::function<void()>& content) {
    // The card's child window is already as wide as the space before it, so
    // its content is never narrower than width_before - 34.
    (void)width_before;
    semibold_text(title, 18.0f, kCardTitle);
    if (!description.empty()) {
        FontScope font(FontFamily::Proportional, 12.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, kMutedText);
        // A wrap position of 0 wraps at the right edge of the window's content region.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(description.data(), description.data() + description.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    add_space(8.0f);
    // An empty std::function is skipped, not called.
    if (content) content();
}

void card(std::string_view title, std::string_view description, bool enabled, const std::function<void()>& content) {
    constexpr float kMargin = 16.0f;
    const float width = ImGui::GetContentRegionAvail().x;
    // The id depends on the current id stack and serves both as the child window's id and as the
    // storage key for its height.
    const ImGuiID id = ImGui::GetID(title.data(), title.data() + title.size());
    // The toolkit's child windows cannot size themselves to their content: the
    // height measured in the last frame is kept in the parent's memory.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Read before BeginChild, so this is the parent's storage; the default of two margins plus one
    // pixel (33 px) is the first frame's height.
    const float height = storage->GetFloat(id, 2.0f * kMargin + 1.0f);

    ImGui::PushStyleColor(ImGuiCol_ChildBg, kWhite);
    ImGui::PushStyleColor(ImGuiCol_Border, kBorder);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMargin, kMargin));
    const bool open = ImGui::BeginChild(id, ImVec2(width, height), true,
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The child window takes these styles as it begins, so they can be popped at once; the counts
    // match the three variables and two colours pushed.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    // When the child is not open nothing is measured and the stored height stays; EndChild is
    // still called either way, as the toolkit requires.
    if (open) {
        // The group makes all of the content one item, so the rectangle read after EndGroup spans
        // it.
        ImGui::BeginGroup();
        if (!enabled) ImGui::BeginDisabled();
        card_body(width, title, description, content);
        if (!enabled) ImGui::EndDisabled();
        ImGui::EndGroup();
        // Inside the child the window position is its top-left corner: content ending 120 px below
        // it gives 136 with the bottom margin, stored for the next frame.
        const float measured = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + kMargin;
        storage->SetFloat(id, std::max(measured, 2.0f * kMargin + 1.0f));
    }
    ImGui::EndChild();
}

void card(std::string_view title, std::string_view description, const std::function<void()>& content) {
    card(title, description, true, content);
}

void status_badge(std::string_view text, BadgeTone tone) {
    constexpr float kSize = 12.0f;
    const BadgeColours colours = badge_colours(tone);
    const ImFont* font = semibold_font(kSize);
    const ImVec2 ts = text_size(text, font, kSize);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The pill is the text plus 7 px on each side and 3 px above and below: text 50 by 14 gives 64
    // by 20.
    const ImVec2 size(ts.x + 14.0f, ts.y + 6.0f);
    // The dummy reserves the pill's space in the layout; the fill and text are then painted at the
    // cursor position saved before it.
    ImGui::Dummy(size);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), colours.fill, 4.0f);
    draw_text(dl, font, kSize, ImVec2(pos.x + 7.0f, pos.y + 3.0f), colours.text, text);
}

bool secondary_button(std::string_view text) { return framed_button(text, ImVec2(72.0f, 32.0f)); }

bool primary_button(std::string_view text, bool enabled) {
    // All three button states get the accent, so the fill does not change on hover or press; the
    // hover shows only through the border drawn in framed_button.
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleColor(ImGuiCol_Button, kAccent);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kAccent);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kAccent);
    ImGui::PushStyleColor(ImGuiCol_Text, kWhite);
    const bool clicked = framed_button(text, ImVec2(132.0f, 32.0f));
    ImGui::PopStyleColor(4);
    ImGui::EndDisabled();
    // The disabled toolkit button does not report clicks, and the enabled test guards the result
    // as well.
    return clicked && enabled;
}

bool tab_button(std::string_view text, bool selected) {
    const ImU32 transparent = IM_COL32(0, 0, 0, 0);
    ImGui::PushStyleColor(ImGuiCol_Button, transparent);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, transparent);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, transparent);
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? kAccent : kMutedText);
    // Tabs have no frame border and no state border; the text colour alone marks the selected one.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImFont* font = semibold_font(kButtonSize);
    ImGui::PushFont(font);
    const std::string label(text);
    const bool clicked = ImGui::Button(label.c_str(), button_size(text, font, kButtonSize, ImVec2(88.0f, 34.0f)));
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    if (selected) {
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        // Drawn after the pops on the button's own rectangle: a 2 px accent underline inset 8 px
        // from each side, 1 px above the bottom.
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x + 8.0f, max.y - 1.0f), ImVec2(max.x - 8.0f, max.y - 1.0f),
                                            kAccent, 2.0f);
    }
    return clicked;
}

bool begin_combo_box(std::string_view id, std::string_view preview, float width, ImGuiComboFlags flags) {
    const std::string label(id);
    // The toolkit keys the list under the combo's id and has no colour of its
    // own for the open state; both are looked up before it draws the frame.
    const ImGuiID popup_id = ImHashStr("##ComboPopup", 0, ImGui::GetID(label.c_str()));
    // This is the open state from the previous frame, known before BeginCombo draws the frame, so
    // the open fill applies in the same frame.
    const bool open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // Taken from the cursor before BeginCombo moves it; the frame is one frame height tall.
    const ImVec2 max(min.x + width, min.y + ImGui::GetFrameHeight());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (open) {
        for (ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_Button, ImGuiCol_ButtonHovered})
            ImGui::PushStyleColor(c, kOpenFill);
    }
    // The preview goes where the toolkit would put it, left of the arrow,
    // but drawn here: the toolkit cuts its preview text at "##".
    const ImGuiStyle& style = ImGui::GetStyle();
    // The arrow button is a square one frame height wide, so the preview ends at its left edge,
    // never left of min.x: width 200 and height 26 give a clip edge 174 px right of min.x.
    const float preview_right = (flags & ImGuiComboFlags_NoArrowButton) ? max.x : std::max(min.x, max.x - (max.y - min.y));
    const ImVec4 preview_clip(min.x, min.y, preview_right, max.y);
    ImFont* font = ImGui::GetFont();
    const float font_size = ImGui::GetFontSize();
    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    // Read before BeginCombo: once the list is open it leaves the popup as the current window, and
    // dl, the font and SkipItems here belong to the parent.
    const bool visible = !ImGui::GetCurrentWindow()->SkipItems;
    ImGui::SetNextItemWidth(width);
    // An empty preview keeps the toolkit from drawing one; the text is added below.
    const bool listed = ImGui::BeginCombo(label.c_str(), "", flags);
    if (open) {
        // Popped under the same condition as the four pushes above.
        ImGui::PopStyleColor(4);
        dl->AddRect(min, max, kAccent, style.FrameRounding, 0, 1.0f);
    }
    // Nothing is drawn when the window skips its items, when the flags ask for no preview, or for
    // an empty preview.
    if (visible && !(flags & ImGuiComboFlags_NoPreview) && !preview.empty())
        dl->AddText(font, font_size, ImVec2(min.x + style.FramePadding.x, min.y + style.FramePadding.y), text_colour,
                    preview.data(), preview.data() + preview.size(), 0.0f, &preview_clip);
    return listed;
}

bool text_selectable(int id, std::string_view text, bool selected) {
    // The numeric id makes the fixed "##row" label unique among rows.
    ImGui::PushID(id);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The text position includes the line's baseline offset and is read before Selectable advances
    // the cursor.
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    // As wide as the text, so that a list that sizes itself to its rows (a
    // combo box's) grows to show it, and filling the row for the pointer.
    const bool clicked = ImGui::Selectable("##row", selected, ImGuiSelectableFlags_SpanAvailWidth,
                                           ImVec2(std::max(size.x, 1.0f), size.y));
    ImGui::PopID();
    // The text is drawn after the selectable, so it lies over its highlight, and is clipped to the
    // item from the text's own start.
    if (!window->SkipItems) {
        const ImVec2 item_max = ImGui::GetItemRectMax();
        const ImVec4 clip(pos.x, pos.y, item_max.x, item_max.y);
        window->DrawList->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, ImGui::GetColorU32(ImGuiCol_Text),
                                  text.data(), text.data() + text.size(), 0.0f, &clip);
    }
    return clicked;
}

bool nav_item(std::string_view label, bool selected, NavIcon icon) {
    constexpr float kHeight = 32.0f;
    constexpr float kRounding = 5.0f;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // At least 1 px, so a collapsed region still gives the button a non-zero size.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const std::string id(label);
    // The whole label, "##" suffix included, is the id; only the shown part is drawn.
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(width, kHeight));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 max(min.x + width, min.y + kHeight);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The selected fill takes precedence over the hover fill.
    if (selected)
        dl->AddRectFilled(min, max, kOpenFill, kRounding);
    else if (hovered)
        dl->AddRectFilled(min, max, kHoverFill, kRounding);

    const ImU32 colour = selected ? kAccent : kMutedText;
    const float centre_y = (min.y + max.y) * 0.5f;
    draw_nav_icon(dl, ImVec2(min.x + 18.0f, centre_y), icon, colour);

    const std::string_view shown = shown_part(label);
    const ImFont* font = semibold_font(kButtonSize);
    const ImVec2 ts = text_size(shown, font, kButtonSize);
    // The icon is centred 18 px from the left and the text starts at 36; with min.y 100 the centre
    // is 116, and 16 px tall text starts at 108.
    draw_text(dl, font, kButtonSize, ImVec2(min.x + 36.0f, centre_y - ts.y * 0.5f), colour, shown);

    // The focus ring shows only while keyboard navigation is visible, so a mouse click leaves
    // none.
    if (ImGui::IsItemFocused() && ImGui::GetIO().NavVisible) dl->AddRect(min, max, kAccent, kRounding, 0, 1.5f);
    return clicked;
}

}  // namespace kantar
