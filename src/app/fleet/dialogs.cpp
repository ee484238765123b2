/*
 * Draws the bodies of the fleet's manage, remove and unsaved-changes dialogs with Dear ImGui,
 * reading and changing FleetApp directly. Each body fixes its width with begin_content and
 * end_content, which must be paired because they push and pop the text wrap position. Buttons
 * whose preconditions fail are drawn disabled through plain_button, whose click then returns
 * false, so add, remove, rename and exit run only when allowed. Names are held to 80 code points
 * both by the input callback and by clamp_chars before they are copied into the fixed buffer.
 */
#include "app/fleet/dialogs.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/fleet/management.hpp"
#include "app/fleet/navigation.hpp"
#include "app/ui/pages/page_helpers.hpp"
#include "app/ui/text_fit.hpp"
#include "app/ui/widgets.hpp"

namespace kantar {

namespace {

constexpr float kManageMaxWidth = 480.0f;
constexpr float kRemoveMaxWidth = 420.0f;
constexpr float kUnsavedMaxWidth = 480.0f;
// 80 characters of at most 4 bytes each, and the terminator.
constexpr std::size_t kNameBufferBytes = kMaxScaleNameChars * 4 + 1;

void heading(std::string_view text) { semibold_text(text, kHeadingSize, kCardTitle); }

void grey_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kNavGrey);
    ImGui::TextWrapped("%s", std::string(text).c_str());
    ImGui::PopStyleColor();
}

void red_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kMessageRed);
    ImGui::TextWrapped("%s", std::string(text).c_str());
    ImGui::PopStyleColor();
}

// Fixes the content width: a zero-height item as wide as the dialog, and
// wrapping at its right edge.
void begin_content(float max_width) {
    // Example: an 800 px viewport with a 480 px cap gives 480; a 400 px viewport gives 336.
    const float width = dialog_content_width(ImGui::GetMainViewport()->Size.x, max_width);
    ImGui::Dummy(ImVec2(width, 0.0f));
    // The wrap position is relative to the cursor after the dummy, so wrapped text ends at the
    // content's right edge.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
}

void end_content() { ImGui::PopTextWrapPos(); }

bool plain_button(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    // clicked && enabled means a disabled button never acts, whatever Button returned.
    return clicked && enabled;
}

void disabled_hint(bool enabled, std::string_view hint) {
    // AllowWhenDisabled is needed because a disabled item otherwise reports no hover, and the hint
    // would never appear.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", std::string(hint).c_str());
}

// Disables "Kaydet ve çık" while any scale's worker is still stopping.
bool any_stopping(const FleetApp& app) {
    return std::any_of(app.slots.begin(), app.slots.end(),
                       [](const auto& s) { return s->serial.stopping || s->http.stopping; });
}

// Keeps the field at 80 characters however the text arrived (typing, paste).
int limit_name_chars(ImGuiInputTextCallbackData* data) {
    std::size_t chars = 0;
    for (int i = 0; i < data->BufTextLen; ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are not counted. The first lead
        // byte past the limit and everything after it are deleted; with 81 ASCII characters, the
        // cut is at i = 80.
        if ((static_cast<unsigned char>(data->Buf[i]) & 0xC0) == 0x80) continue;
        if (++chars > kMaxScaleNameChars) {
            data->DeleteChars(i, data->BufTextLen - i);
            break;
        }
    }
    // The edit itself goes through DeleteChars; the return value is the callback's plain result.
    return 0;
}

}  // namespace

// Example: a 500 px screen with a 480 px maximum gives 436.
float dialog_content_width(float screen_width, float maximum) { return std::min(screen_width - 64.0f, maximum); }

bool selected_scale_removable(const FleetApp& app) {
    const ScaleSlot& s = *app.slots[app.selected];
    // Removal needs both workers fully gone: no handle, and no stop still in progress.
    return !s.serial.handle && !s.http.handle && !s.serial.stopping && !s.http.stopping;
}

void clamp_chars(std::string& text, std::size_t limit) {
    std::size_t chars = 0;
    // Counts as limit_name_chars does: text of 81 code points is cut at the byte where the 81st
    // begins, leaving only whole characters.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++chars > limit) {
            text.resize(i);
            return;
        }
    }
}

void manage_scales_dialog(FleetApp& app, Frame& frame) {
    (void)frame;
    begin_content(kManageMaxWidth);
    heading("Kantarları yönet");
    // Profiles and slots are both indexed by app.selected.
    ImGui::TextWrapped("%s", fmt::format("Seçili kantar: {}", app.catalog.profiles[app.selected].name).c_str());
    grey_text("Ad değişikliği bağlantıları ve kayıt dosyalarını etkilemez.");
    rename_scale_row(app);
    add_space(6.0f);
    add_remove_scale_row(app);
    if (app.message) operation_error_row(app);
    add_space(12.0f);
    if (secondary_button("Kapat")) app.manage_open = false;
    end_content();
}

void rename_scale_row(FleetApp& app) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Kantar adı");
    ImGui::SameLine();

    // A fresh buffer each frame, filled from name_draft; the draft, not the buffer, holds the
    // field's state between frames.
    std::array<char, kNameBufferBytes> buffer{};
    // Clamping first keeps the copy from splitting a character: 80 code points take at most 320
    // bytes, which is the buffer minus its terminator.
    clamp_chars(app.name_draft, kMaxScaleNameChars);
    std::copy_n(app.name_draft.begin(), std::min(app.name_draft.size(), buffer.size() - 1), buffer.begin());
    // The scale id in the field id gives each scale's field its own ImGui state.
    const std::string field_id = fmt::format("##scale_name_{}", app.slots[app.selected]->scale_id);
    ImGui::SetNextItemWidth(220.0f);
    // Escape closes the dialog; the field's own undo on that key would throw
    // the typed name away before the unsaved-name question could ask about it.
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    // The draft takes the buffer only on an edit in a frame without Escape.
    if (ImGui::InputTextWithHint(field_id.c_str(), "Örneğin: Giriş kantarı", buffer.data(), buffer.size(),
                                 ImGuiInputTextFlags_CallbackEdit, limit_name_chars) &&
        !escape)
        app.name_draft = buffer.data();

    const std::string& stored = app.catalog.profiles[app.selected].name;
    // Compared after trimming, so a name that differs only by blank padding counts as unchanged.
    const bool changed = trimmed_name(app.name_draft) != stored;
    ImGui::SameLine();
    // The rename's result replaces any earlier message.
    if (plain_button("Adı kaydet", changed)) app.message = rename_selected_scale(app);
    ImGui::SameLine();
    if (plain_button("Vazgeç", changed)) {
        // Restores the stored name, drops this scale's pending name and clears the message.
        app.name_draft = stored;
        app.pending_names.erase(app.slots[app.selected]->scale_id);
        app.message.reset();
    }
}

void add_remove_scale_row(FleetApp& app) {
    const bool can_add = app.slots.size() < kMaxScales;
    if (plain_button("+ Kantar ekle", can_add)) app.message = add_scale(app);
    disabled_hint(can_add, "En fazla 32 kantar eklenebilir.");
    ImGui::SameLine();
    // Scale id 1 can never be removed, wherever it sits in the list.
    const bool can_remove = app.slots[app.selected]->scale_id != 1;
    // Only opens the confirmation dialog; the removal itself happens in remove_confirm_buttons.
    if (plain_button("Kaldır", can_remove)) app.remove_open = true;
    disabled_hint(can_remove,
                  "İlk kantar ortak program ayarlarını içerir; adını ve bağlantılarını değiştirebilirsiniz.");
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, kNavGrey);
    ImGui::TextUnformatted("Yeni kantarda bağlantı ayarlarıyla başlayın.");
    ImGui::PopStyleColor();
}

void operation_error_row(const FleetApp& app) {
    status_badge("İşlem tamamlanamadı", BadgeTone::Error);
    ImGui::SameLine();
    ImGui::TextWrapped("%s", app.message ? app.message->c_str() : "");
}

void remove_scale_dialog(FleetApp& app, Frame& frame) {
    (void)frame;
    begin_content(kRemoveMaxWidth);
    heading("Kantarı kaldır");
    ImGui::TextWrapped("%s",
                       fmt::format("{} listeden kaldırılsın mı?", app.catalog.profiles[app.selected].name).c_str());
    ImGui::TextWrapped("Ayar ve kayıt dosyaları korunur. Kaydedilmemiş değişiklikler bırakılır.");
    // The badge shows under the same condition that disables the confirm button.
    if (!selected_scale_removable(app)) status_badge("Önce bağlantıları durdurun", BadgeTone::Warning);
    add_space(10.0f);
    remove_confirm_buttons(app);
    end_content();
}

void remove_confirm_buttons(FleetApp& app) {
    if (secondary_button("Vazgeç##remove")) app.remove_open = false;
    ImGui::SameLine();
    // The pages' plain button: as tall as "Vazgeç" beside it, in the button text style.
    if (plain_button("Kaldır##confirm", selected_scale_removable(app), ImVec2(72.0f, kButtonHeight))) {
        // The dialog closes whatever the outcome; an error text lands in message.
        app.message = remove_selected_scale(app);
        app.remove_open = false;
    }
}

void unsaved_changes_dialog(FleetApp& app, Frame& frame) {
    begin_content(kUnsavedMaxWidth);
    heading("Değişiklikler kaydedilmedi");
    ImGui::TextWrapped("Aşağıdaki kantarlarda değişiklik var. Kaydedip çıkabilir veya düzenlemeye dönebilirsiniz.");
    // The limit is 40% of the viewport height, capped at 260 px: a 500 px viewport gives 200, a
    // 1000 px one gives 260.
    const float limit = std::min(ImGui::GetMainViewport()->Size.y * 0.4f, 260.0f);
    // A height of 0 would mean "all that is left", so an empty list keeps 1 px.
    const float height = std::clamp(unsaved_scales_list_height(app, ImGui::GetContentRegionAvail().x), 1.0f, limit);
    // The child cannot grow past the limit; a longer list scrolls inside it.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, limit));
    if (ImGui::BeginChild("unsaved_scales", ImVec2(0.0f, height), false)) unsaved_scales_list(app);
    ImGui::EndChild();
    if (app.message) red_text(*app.message);
    add_space(12.0f);
    unsaved_changes_buttons(app, frame);
    end_content();
}

namespace {
bool shows_save_error(const ScaleSlot& slot) {
    // A save error shows only while the draft is still the one that failed to save; editing the
    // draft hides it.
    return slot.apply.last_save && !slot.apply.last_save->outcome && slot.apply.last_save->draft == slot.draft;
}
}  // namespace

void unsaved_scales_list(FleetApp& app) {
    // Taking the smaller size guards against slots and profiles differing in length.
    const std::size_t count = std::min(app.slots.size(), app.catalog.profiles.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (scale_has_unsaved_changes(app, i)) ImGui::TextUnformatted(app.catalog.profiles[i].name.c_str());
        const ScaleSlot& slot = *app.slots[i];
        // The error line is checked for each slot, even when that scale has no unsaved changes.
        if (shows_save_error(slot)) red_text(slot.apply.last_save->outcome.error());
    }
}

// Must match unsaved_scales_list entry for entry, or the child is sized wrongly. Names are
// measured unwrapped, error lines wrapped at `width`.
float unsaved_scales_list_height(const FleetApp& app, float width) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const std::size_t count = std::min(app.slots.size(), app.catalog.profiles.size());
    float height = 0.0f;
    int items = 0;
    const auto add = [&](float h) {
        height += h;
        ++items;
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (scale_has_unsaved_changes(app, i)) add(ImGui::CalcTextSize(app.catalog.profiles[i].name.c_str()).y);
        const ScaleSlot& slot = *app.slots[i];
        if (shows_save_error(slot))
            add(ImGui::CalcTextSize(slot.apply.last_save->outcome.error().c_str(), nullptr, false, width).y);
    }
    // Spacing goes between items only: three 16 px items with 4 px spacing give 48 + 8 = 56.
    return items == 0 ? 0.0f : height + spacing * static_cast<float>(items - 1);
}

void unsaved_changes_buttons(FleetApp& app, Frame& frame) {
    if (secondary_button("Düzenlemeye dön")) {
        app.unsaved_open = false;
        // Returning to editing also cancels the exit, so a later close asks again or goes to the
        // tray.
        app.scale1().fleet->exiting = false;
    }
    ImGui::SameLine();
    if (plain_button("Kaydet ve çık", !any_stopping(app))) {
        // The window closes only if the pending names were committed; otherwise the dialog stays
        // open. allow_exit keeps run_fleet_logic from cancelling this close.
        if (commit_pending_names(app)) {
            app.allow_exit = true;
            frame.close();
        }
    }
    ImGui::SameLine();
    // Exits without writing drafts; allow_exit keeps run_fleet_logic from cancelling the close.
    if (plain_button("Kaydetmeden çık", true)) {
        app.allow_exit = true;
        frame.close();
    }
}

}  // namespace kantar
