/*
 * Builds the packet page's four cards. Every card reads or edits slot.draft, the settings being
 * edited, not the saved ones. The cards cover the start characters with validation warnings, the
 * value field's positions, a sample packet parsed with the draft settings plus a byte map of the
 * chosen range, and the last completed packet with its hex. The draft stores the value range
 * 0-based and half-open. shown_value_range turns it into the 1-based inclusive positions the
 * fields show, clamped to the frame limit. show_packet_page_sections draws the cards in a fixed
 * order.
 */
#include "app/ui/pages/packet_page.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/controller/scale_slot.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/pages/page_helpers.hpp"
#include "app/ui/widgets.hpp"
#include "measurement/measurement.hpp"
#include "serial/framing/packet.hpp"
#include "settings/limits.hpp"

namespace kantar {
namespace {

// The note after the byte map states the number 64 in its text, so the two must change together.
constexpr std::size_t kByteMapLimit = 64;
// The highest position the value fields allow, whatever max_frame_bytes holds.
constexpr std::uint64_t kMaxFrameLimit = limit_of(LimitedField::MaxFrameBytes).max;

// A single-line text field in the page's input box.
void input_box(const char* id, std::string& value, const char* hint) {
    // The 24 is the frame's horizontal padding (12 on each side). The field is capped at 420,
    // floored at 20 below, and the frame adds the 24 back.
    const float field_width = std::min(ImGui::GetContentRegionAvail().x - 24.0f, 420.0f);
    FrameStyle style;
    style.fill = kOpenFill;
    style.border = kBorder;
    style.border_size = 1.0f;
    style.rounding = 5.0f;
    style.padding = ImVec2(12.0f, 6.0f);
    style.width = std::max(field_width, 20.0f) + 24.0f;
    framed_area(id, style, [&] {
        const float font_size = ImGui::GetFontSize();
        // Centres the text vertically in a 28 px field: a 16 px font gets 6 above and below. For
        // fonts taller than 28 the padding is clamped to 0.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, std::max((28.0f - font_size) * 0.5f, 0.0f)));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        // Transparent frame colours let only the outer framed area's fill and border show.
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
        ImGui::SetNextItemWidth(std::max(field_width, 20.0f));
        ImGui::InputTextWithHint(id, hint, &value);
        // These pops match the three colours and two style vars pushed above.
        ImGui::PopStyleColor(3);
        ImGui::PopStyleVar(2);
    });
}

// Rejects every byte of 0x80 or above, including each byte of a multi-byte UTF-8 character such as
// a Turkish letter.
bool all_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void start_characters_card(ScaleSlot& slot) {
    input_box("##valid_prefixes", slot.draft.valid_prefixes, "Örnek: J@BAC veya S");
    add_space(6.0f);
    muted_text("Bir veya birkaç karakter yazın; her biri ayrı bir başlangıç olarak kabul edilir. Ayraç kullanmayın.");
    const std::string& prefixes = slot.draft.valid_prefixes;
    // Separators only get a warning, because each character is its own prefix: "A, B" accepts 'A',
    // ',', ' ' and 'B'.
    if (prefixes.empty() || !all_ascii(prefixes)) {
        warning_text("En az bir ASCII karakter girin.");
    } else if (prefixes.find_first_of(" \t,;") != std::string::npos) {
        warning_text(
            "Boşluk, virgül ve noktalı virgül de başlangıç karakteri olarak kabul edilir. Ayraç "
            "kullanmak istemiyorsanız silin.");
    }
    // Warns only while a port handle exists and the draft prefixes differ from the saved ones.
    if (slot.serial.handle && prefixes != slot.saved.valid_prefixes)
        warning_text("Seri bağlantı açık. Kaydet ve uygula, bağlantıyı yeni karakterlerle yeniden açar.");
    if (has_unsaved_changes(slot))
        muted_text(
            "Aşağıdaki deneme düzenlediğiniz ayarları kullanır. Bağlı kantara uygulamak için Kaydet ve "
            "uygula seçin.");
}

// Opens a row with the label in column 0, aligned to frame padding so it lines up with the field's
// text, and leaves the cursor in column 1 for the control.
void packet_grid_label(std::string_view text) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    colour_text(text, kMutedText, 0.0f, false);
    ImGui::TableSetColumnIndex(1);
}

void value_positions_card(ScaleSlot& slot) {
    // The positions cannot be edited while the serial connection is stopping.
    ImGui::BeginDisabled(slot.serial.stopping);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(10.0f, 4.0f));
    if (ImGui::BeginTable("packet_value_grid", 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
        Config& d = slot.draft;
        // The fields edit local copies. The draft changes only when a field reports a change.
        const ShownValueRange r = shown_value_range(d.max_frame_bytes, d.value_start, d.value_end);
        std::uint64_t start = r.start;
        std::uint64_t end = r.end;
        packet_grid_label("Başlangıç konumu");
        // In DisplayOnly mode, drawing alone never writes the clamped value back, so an
        // out-of-range draft stays as it is until the user drags. When the new start passes the
        // end, the end follows it: start 5 with end 3 stores value_start 4 and value_end 5, which
        // is one byte.
        if (whole_number_field("##value_start_position", start, 1, r.limit, ClampMode::DisplayOnly)) {
            d.value_start = start - 1;
            if (end < start) {
                end = start;
                d.value_end = start;
            }
        }
        packet_grid_label("Bitiş konumu");
        // The end's minimum is the start. A 1-based inclusive end equals the 0-based exclusive
        // end, so it is stored as is: 3–8 stores value_start 2 and value_end 8, which is 6 bytes.
        if (whole_number_field("##value_end_position", end, start, r.limit, ClampMode::DisplayOnly)) d.value_end = end;
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
    add_space(8.0f);
    muted_text("Örnek: 3–8 seçimi, paketteki 3. bayttan 8. bayta kadar olan 6 baytı okur.");
}

void byte_map(const ScaleSlot& slot, std::span<const std::uint8_t> bytes) {
    muted_text("Vurgulanan baytlar değer alanını oluşturur. Konumu görmek için baytın üzerinde bekleyin.");
    const std::size_t shown = std::min(bytes.size(), kByteMapLimit);
    ImFont* font = theme_font(FontFamily::Monospace, kMonospaceSize);
    WrapRow row;
    for (std::size_t i = 0; i < shown; ++i) {
        const std::string text = fmt::format("{:02X}", bytes[i]);
        const ImVec2 ts = font->CalcTextSizeA(kMonospaceSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
        // Each chip is the text plus 4 px on each side horizontally and 2 px vertically. The text
        // is drawn at that same offset.
        const ImVec2 size(ts.x + 8.0f, ts.y + 4.0f);
        row.next(size.x);
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        // A per-index id gives each invisible button its own hover state for the tooltip.
        ImGui::PushID(static_cast<int>(i));
        ImGui::InvisibleButton("byte", size);
        ImGui::PopID();
        // The test uses the draft's half-open range, so an edit to the positions re-highlights the
        // map in the same frame.
        const bool in_value = slot.draft.value_start <= i && i < slot.draft.value_end;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), in_value ? kAccent : kOpenFill, 3.0f);
        dl->AddText(font, kMonospaceSize, ImVec2(pos.x + 4.0f, pos.y + 2.0f), in_value ? kWhite : kCardTitle,
                    text.data(), text.data() + text.size());
        // The tooltip gives the 1-based position, matching the position fields.
        item_tooltip(fmt::format("{}. bayt", i + 1));
    }
    if (bytes.size() > kByteMapLimit)
        muted_text(fmt::format("İlk 64 bayt gösteriliyor; toplam {} bayt.", bytes.size()));
}

void sample_test_card(ScaleSlot& slot) {
    // The && keeps the button hidden until a packet exists. Trailing CR/LF is stripped because the
    // single-line sample field would otherwise carry it unseen.
    if (!slot.last_packet_bytes.empty() && plain_button("Son paketi örnek olarak kullan")) {
        std::string text = decode_frame_text(slot.last_packet_bytes, slot.draft.encoding);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
        slot.sample_packet = std::move(text);
    }
    muted_text("Örnek paket");
    input_box("##sample_packet", slot.sample_packet, "Kantardan gelen örnek paketi yazın");
    add_space(8.0f);
    if (slot.sample_packet.empty()) {
        muted_text("Sonucu görmek için bir paket yazın.");
        return;
    }
    // The sample is encoded back to bytes with the draft encoding. On failure the error is shown
    // and both the parse and the byte map are skipped.
    auto bytes = encode_sample_packet(slot.sample_packet, slot.draft.encoding);
    if (!bytes) {
        warning_text(bytes.error());
        return;
    }
    // A parse failure only shows a warning. The byte map below is still offered so the chosen
    // range can be checked against the bytes.
    auto value = parse_frame_value(slot.draft, *bytes);
    if (!value) {
        warning_text(fmt::format("Paket okunamadı: {}", value.error()));
    } else {
        semibold_text(fmt::format("Okunan değer: {}", *value), kBodySize, kSuccessText);
        // The HTTP line appears only when the value parses as an integer.
        if (auto integer = parse_integer_value(*value)) muted_text(fmt::format("HTTP sonucu: {}", *integer));
    }
    if (begin_section("Paket baytları ve seçilen aralık", "sample_byte_map")) {
        byte_map(slot, *bytes);
        end_section();
    }
}

void last_packet_card(const ScaleSlot& slot) {
    // Returns early so the hex section is not drawn for a packet that does not exist.
    if (slot.last_packet_bytes.empty()) {
        muted_text("Henüz tamamlanmış bir paket yok. Kantar bağlantısını başlatın ve veri gelmesini bekleyin.");
        return;
    }
    mono_text(slot.last_packet_text);
    if (begin_section("Ham baytlar · HEX", "last_packet_hex")) {
        FontScope mono(FontFamily::Monospace, kMonospaceSize);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(slot.last_packet_hex.c_str());
        ImGui::PopTextWrapPos();
        end_section();
    }
}

}  // namespace

// max_frame_bytes 0 is treated as a limit of 1; any other value is capped at kMaxFrameLimit. The
// +1 skips UINT64_MAX so it cannot wrap to 0. The start is clamped to the limit, and the end is
// kept between the start and the limit. With max 20 and the stored pair 2, 8, the result is {20,
// 3, 8}. With 30, 40 it is {20, 20, 20}. With 5, 0 it is {20, 6, 6}.
ShownValueRange shown_value_range(std::uint64_t max_frame_bytes, std::uint64_t value_start, std::uint64_t value_end) {
    const std::uint64_t limit = max_frame_bytes == 0 ? 1 : std::min(max_frame_bytes, kMaxFrameLimit);
    const std::uint64_t one_based = value_start == UINT64_MAX ? UINT64_MAX : value_start + 1;
    const std::uint64_t start = std::min(one_based, limit);
    const std::uint64_t end = std::max(start, std::min(value_end, limit));
    return {limit, start, end};
}

// Cards are spaced 8 px apart in a fixed order: start characters, value field, sample test, last
// packet.
void show_packet_page_sections(ScaleSlot& slot) {
    card("Paket başlangıcı", "Okunacak paketlerin ilk karakterlerini belirleyin.",
         [&] { start_characters_card(slot); });
    add_space(8.0f);
    card("Değer alanı", "Konumlar 1'den başlar ve bitiş konumu dahildir.", [&] { value_positions_card(slot); });
    add_space(8.0f);
    card("Örnek paketi dene", "Paket veya ayarlar değiştikçe sonuç anında güncellenir.",
         [&] { sample_test_card(slot); });
    add_space(8.0f);
    card("Son tamamlanan paket", "Bağlı kantardan gelen son paket", [&] { last_packet_card(slot); });
    add_space(8.0f);
}

}  // namespace kantar
