/*
 * Builds one scale slot's general settings page as cards: daily file logging, Windows tray and
 * start-at-login options, and setup help with version, download link and diagnostics folder.
 * Checkboxes and the number field write into the slot's draft config, while start-at-login is
 * applied at once through set_start_at_login. The Windows card appears only for the slot whose
 * scale_id is 1; other slots get a note pointing there instead.
 */
#include "app/ui/pages/general_page.hpp"

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/controller/actions.hpp"
#include "app/controller/scale_slot.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/pages/help_texts.hpp"
#include "app/ui/pages/page_area.hpp"
#include "app/ui/pages/page_helpers.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"
#include "common/utf8_path.hpp"
#include "settings/limits.hpp"
#include "settings/paths.hpp"

namespace kantar {
namespace {

// A label in the accent colour, underlined while hovered, that opens `url`.
void hyperlink(std::string_view label, std::string_view url) {
    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The id comes from the label, so two links with the same label in one ID scope would share an
    // id.
    const std::string id = fmt::format("##link_{}", label);
    ImGui::AlignTextToFramePadding();
    const float text_y = ImGui::GetCursorScreenPos().y;
    // An invisible button as wide as the text and as tall as a frame takes the click and hover;
    // the text itself is drawn by hand on top of it.
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(size.x, ImGui::GetFrameHeight()));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The text sits FramePadding.y below the button's top, so it lines up with framed widgets of
    // GetFrameHeight on the same row.
    const float y = text_y + ImGui::GetStyle().FramePadding.y;
    dl->AddText(ImVec2(pos.x, y), kAccent, label.data(), label.data() + label.size());
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The underline runs along the bottom of the text height, only while hovered.
        dl->AddLine(ImVec2(pos.x, y + size.y), ImVec2(pos.x + size.x, y + size.y), kAccent, 1.0f);
        ImGui::SetTooltip("%.*s", static_cast<int>(url.size()), url.data());
    }
    if (clicked) open_web_page(url);
}

void file_log_body(ScaleSlot& slot) {
    Config& draft = slot.draft;
    if (begin_settings_grid("file_log_grid", ImVec2(12.0f, 8.0f))) {
        grid_label("Olaylar", kMutedText);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Her zaman yazılır (olaylar-YYYY-AA-GG.log)");

        grid_label("Seri paketler", kMutedText);
        ImGui::Checkbox("Tamamlanan paketleri de yaz (seri-YYYY-AA-GG.log)", &draft.file_log_serial);

        grid_label("Saklama süresi (gün)", kMutedText);
        // Edited through a 64-bit copy and written back to the 16-bit draft field only when the
        // field reports a change.
        std::uint64_t days = draft.log_retention_days;
        const FieldLimit& retention = limit_of(LimitedField::LogRetentionDays);
        if (whole_number_field("##log_retention_days", days, retention.min, retention.max, ClampMode::DisplayOnly,
                               120.0f))
            draft.log_retention_days = static_cast<std::uint16_t>(days);
        end_settings_grid();
    }
    // Shown in the frame the box is ticked, before any save.
    if (draft.file_log_serial) {
        add_space(6.0f);
        muted_text("Saniyede 10 paket gönderen bir kantar günde yaklaşık 50–100 MB seri kaydı üretir.");
    }
    show_log_folder_card(slot);
}

void windows_body(ScaleSlot& slot) {
    // Without a tray icon the close-to-tray box is disabled and a warning replaces the tray
    // explanation.
    const bool has_icon = slot.fleet->tray.icon != nullptr;
    ImGui::BeginDisabled(!has_icon);
    ImGui::Checkbox("Kapat ve simge durumuna küçült programı sistem tepsisine gizlesin", &slot.draft.close_to_tray);
    ImGui::EndDisabled();
    if (!has_icon)
        warning_text("Sistem tepsisi simgesi oluşturulamadı; Kapat düğmesi programı kapatır.");
    else
        muted_text(
            "Tepsideyken seri bağlantı, HTTP sunucusu ve dosya kaydı çalışır. Tepsi simgesine tıklayınca "
            "pencere açılır; programdan çıkmak için simgenin menüsünden Çıkış'ı seçin.");

    add_space(8.0f);
    // Unticked both when start-at-login is off and when its state holds an error; the error text
    // is then shown below the box.
    bool ticked = slot.fleet->autostart_state.has_value() && *slot.fleet->autostart_state;
    ImGui::BeginDisabled(slot.test_profile);
    const bool changed = ImGui::Checkbox("Windows açılışında tepside başlat", &ticked);
    ImGui::EndDisabled();
    // A test profile never touches the real start-at-login entry.
    if (changed && !slot.test_profile) set_start_at_login(slot, ticked);

    if (slot.fleet->autostart_state)
        muted_text(
            "Bu seçenek hemen uygulanır. Seri bağlantı ve HTTP için Program açılınca başlat seçeneklerini "
            "de etkinleştirin.");
    else
        warning_text(slot.fleet->autostart_state.error());
}

void setup_body() {
    colour_text(fmt::format("PAVRON Kantar · v{}", kAppVersion), kBodyText);
    if (ImGui::TreeNodeEx("İlk bağlantıyı nasıl kurarım?", ImGuiTreeNodeFlags_SpanAvailWidth)) {
        help_first_connection();
        ImGui::TreePop();
    }
    if (ImGui::TreeNodeEx("Program açılmazsa veya simge eksikse", ImGuiTreeNodeFlags_SpanAvailWidth)) {
        help_setup_notes();
        ImGui::TreePop();
    }
    // Each row.next call is given the width and height of the item drawn right after it.
    WrapRow row(kButtonHeight);
    constexpr std::string_view kLink = "Güncel kurulum dosyası";
    row.next(label_width(kLink), field_height());
    hyperlink(kLink, kInstallerDownloadUrl);
    row.next(button_width("Tanı klasörünü aç", 72.0f), kButtonHeight);
    if (secondary_button("Tanı klasörünü aç")) {
        // The settings folder: startup.log, crash.log and the graphics reports live there.
        const std::filesystem::path folder = config_file_path().parent_path();
        // An empty parent folder skips the open call.
        if (!folder.empty()) open_folder(folder);
    }
}

}  // namespace

void show_log_folder_card(ScaleSlot& slot) {
    // No row at all until the slot's file log has a folder.
    if (!slot.file_log.log_dir) return;
    const std::string path = path_to_utf8(*slot.file_log.log_dir);
    add_space(8.0f);
    // Scopes this row's widget ids, so its button label can repeat elsewhere in the window without
    // clashing.
    ImGui::PushID("log_folder_row");
    WrapRow row(kButtonHeight);
    const std::string label = fmt::format("Kayıt klasörü: {}", path);
    row.next(label_width(label), kBodySize);
    colour_text(label, kMutedText, 0.0f, false);
    item_tooltip(path);
    row.next(button_width("Klasörü aç", 72.0f), kButtonHeight);
    if (secondary_button("Klasörü aç")) open_folder(*slot.file_log.log_dir);
    ImGui::PopID();
}

void show_general_page(ScaleSlot& slot) {
    // Only the first scale's page carries the program-wide Windows card; every other slot shows
    // this note instead.
    if (slot.scale_id != 1) {
        muted_text(
            "Windows başlangıç ve tepsi ayarları programın tamamı için ortaktır. İlk kantarın Genel "
            "ayarlar sekmesinden yönetebilirsiniz.");
        add_space(8.0f);
    }
    card("Dosya kaydı", "Kayıtlar program kapansa da korunur; her gün için ayrı dosya açılır.",
         [&] { file_log_body(slot); });
    add_space(8.0f);
    if (slot.scale_id == 1) {
        card("Windows", "Programın arka planda çalışmayı sürdürmesi.", [&] { windows_body(slot); });
        add_space(8.0f);
    }
    card("Kurulum ve destek", "Bağlantıyı hazırlama, sürüm bilgisi ve açılış sorunları için yardım.",
         [] { setup_body(); });
}

}  // namespace kantar
