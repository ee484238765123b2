/*
 * Draws one scale slot's serial page. The connection card comes first, with a state badge, a port
 * combo and the connect, close and refresh buttons. Two settings cards follow that edit
 * slot.draft; they sit side by side when the layout is at least 760 px wide and stack otherwise.
 * Settings are edited in grids that pair a fixed label column with a stretching field column.
 * Listed settings use combos built from the ChoiceNames tables, and numbers are held to limit_of
 * ranges. The buttons hand their work to connect_serial, disconnect_serial and start_com_scan.
 */
#include "app/ui/pages/serial_page.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/controller/actions.hpp"
#include "app/controller/scale_slot.hpp"
#include "app/controller/tasks.hpp"
#include "app/controller/worker_control.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/pages/page_area.hpp"
#include "app/ui/pages/page_helpers.hpp"
#include "app/ui/widgets.hpp"
#include "settings/limits.hpp"

namespace kantar {
namespace {

// Kept in ascending order: baud_rate_choices returns this list unsorted whenever the current rate
// is already in it.
constexpr std::array<std::uint32_t, 13> kBaudRates = {300,   600,   1200,   2400,   4800,   9600,  19200,
                                                      38400, 57600, 115200, 230400, 460800, 921600};

constexpr float kComboWidthSerial = 175.0f;
constexpr float kComboWidthFormat = 140.0f;

template <typename E>
std::string_view label_of(std::string_view stored) {
    const ChoiceName<E>* row = find_choice_name<E>(stored);
    return row ? row->label : stored;
}

// A selectable row; true when chosen.
bool choice_row(std::string_view text, bool selected) {
    // ImGui::Selectable takes a null-terminated string, and a string_view need not end in one, so
    // the text is copied first.
    const std::string label(text);
    return ImGui::Selectable(label.c_str(), selected);
}

// Lists up to 20 rows before they scroll (the baud list has 14).
bool begin_combo(const char* id, std::string_view preview, float width) {
    // The width is narrowed by fitted_width, so the combo still ends inside what is left of its
    // line.
    return begin_combo_box(id, preview, fitted_width(width), ImGuiComboFlags_HeightLarge);
}

// A combo box over a listed setting with its stored values and shown names.
template <typename E>
void text_choice_combo(const char* id, Choice<E>& value, float width, bool preview_stored) {
    // The line ending and encoding combos preview the stored name, while the parity and
    // flow-control combos preview the Turkish label.
    const std::string_view preview = preview_stored ? value.name() : value.label();
    if (!begin_combo(id, preview, width)) return;
    for (const ChoiceName<E>& c : ChoiceNames<E>::table) {
        // Each row's ID comes from the stored name, not the label, so two rows with the same label
        // still get distinct IDs.
        ImGui::PushID(c.name.data(), c.name.data() + c.name.size());
        // A choice is written straight into the draft in the same frame.
        if (choice_row(c.label, value == c.value)) value = c.value;
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// The list offers every value of the field's range, in order, and nothing else.
template <std::size_t N>
constexpr bool offers_whole_range(const std::array<std::uint32_t, N>& values, LimitedField field) {
    // For example, a DataBits range of 5..8 passes with {5, 6, 7, 8}: each entry equals min + i,
    // and N = 4 = 8 - 5 + 1.
    const FieldLimit& limit = limit_of(field);
    for (std::size_t i = 0; i < N; ++i)
        if (values[i] != limit.min + i) return false;
    return N == limit.max - limit.min + 1;
}

template <typename T>
void number_combo(const char* id, T& value, std::span<const std::uint32_t> choices, float width) {
    // The preview is the stored number even when it is not among the choices. Choosing a row casts
    // it back to the field's own type.
    if (!begin_combo(id, std::to_string(value), width)) return;
    for (std::uint32_t c : choices) {
        if (choice_row(std::to_string(c), value == c)) value = static_cast<T>(c);
    }
    ImGui::EndCombo();
}

void row_label(std::string_view text) {
    // Starts a table row with the label in column 0. The label is aligned to frame padding so it
    // lines up with the field, and left unwrapped so the fixed column takes the longest label's
    // width. The cursor is left in column 1 for the field that follows.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    colour_text(text, kMutedText, 0.0f, false);
    ImGui::TableSetColumnIndex(1);
}

// Labels keep their width; the fields take what is left of the card, so a
// field narrower than its specified width still ends inside the card.
bool begin_grid(const char* id) {
    // The padding pushed here is popped on the failure branch or in end_grid. Callers must call
    // end_grid only when this returns true, or the style stack goes out of balance.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 4.0f));
    const bool open = ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX);
    if (!open) {
        ImGui::PopStyleVar();
        return false;
    }
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthStretch);
    return true;
}

void end_grid() {
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

void enabled_checkbox(const char* id, bool& value) { ImGui::Checkbox(id, &value); }

void baud_rate_dropdown(ScaleSlot& slot) {
    // The draft's current rate is added when it is non-standard, so the combo can list and keep
    // it. For example, 14400 is placed between 9600 and 19200, giving 14 rows.
    const std::vector<std::uint32_t> rates = baud_rate_choices(slot.draft.baud_rate);
    number_combo("##baud_rate", slot.draft.baud_rate, rates, kComboWidthSerial);
}

void baud_rate_row(ScaleSlot& slot) {
    row_label("Baud hızı");
    baud_rate_dropdown(slot);
}

void data_bits_dropdown(ScaleSlot& slot) {
    static constexpr std::array<std::uint32_t, 4> kBits = {5, 6, 7, 8};
    // The list is tied to the limit: changing the DataBits range without changing this list fails
    // the build.
    static_assert(offers_whole_range(kBits, LimitedField::DataBits));
    number_combo("##data_bits", slot.draft.data_bits, kBits, kComboWidthSerial);
}

void stop_bits_dropdown(ScaleSlot& slot) {
    static constexpr std::array<std::uint32_t, 2> kBits = {1, 2};
    static_assert(offers_whole_range(kBits, LimitedField::StopBits));
    number_combo("##stop_bits", slot.draft.stop_bits, kBits, kComboWidthSerial);
}

void parity_dropdown(ScaleSlot& slot) { text_choice_combo("##parity", slot.draft.parity, kComboWidthSerial, false); }

void flow_control_dropdown(ScaleSlot& slot) {
    text_choice_combo("##flow", slot.draft.flow_control, kComboWidthSerial, false);
}

void line_ending_dropdown(ScaleSlot& slot) {
    text_choice_combo("##delimiter", slot.draft.delimiter, kComboWidthFormat, true);
}

void encoding_dropdown(ScaleSlot& slot) {
    text_choice_combo("##encoding", slot.draft.encoding, kComboWidthFormat, true);
}

void serial_line_settings_rows(ScaleSlot& slot) {
    row_label("Veri bitleri");
    data_bits_dropdown(slot);
    row_label("Parite");
    parity_dropdown(slot);
    row_label("Durma bitleri");
    stop_bits_dropdown(slot);
    row_label("Akış kontrolü");
    flow_control_dropdown(slot);
}

void serial_timing_rows(ScaleSlot& slot) {
    Config& d = slot.draft;
    row_label("Yanıt bekleme süresi (ms)");
    const FieldLimit& timeout = limit_of(LimitedField::ReadTimeout);
    // WriteBack clamps a draft value outside the range and stores it as soon as the field is
    // drawn.
    whole_number_field("##read_timeout_ms", d.read_timeout_ms, timeout.min, timeout.max, ClampMode::WriteBack,
                       fitted_width(kTextFieldWidth));
    row_label("Bağlantıyı yeniden dene");
    // Text after "##" is only the ID, so every checkbox reads "Etkin" but has its own ID.
    enabled_checkbox("Etkin##auto_reconnect", d.auto_reconnect);
    row_label("Yeniden deneme (ms)");
    // While reconnecting is off, the interval is greyed out but keeps its value in the draft.
    ImGui::BeginDisabled(!d.auto_reconnect);
    const FieldLimit& retry = limit_of(LimitedField::RetryInterval);
    whole_number_field("##retry_interval_ms", d.retry_interval_ms, retry.min, retry.max, ClampMode::WriteBack,
                       fitted_width(kTextFieldWidth));
    ImGui::EndDisabled();
    row_label("Program açılınca bağlan");
    enabled_checkbox("Etkin##auto_start_serial", d.auto_start_serial);
}

void packet_format_rows(ScaleSlot& slot) {
    Config& d = slot.draft;
    row_label("Azami paket (bayt)");
    const FieldLimit& frame = limit_of(LimitedField::MaxFrameBytes);
    if (whole_number_field("##max_frame_bytes", d.max_frame_bytes, frame.min, frame.max, ClampMode::WriteBack,
                           fitted_width(kTextFieldWidth))) {
        // Runs only when the user changed the size. It keeps the value window inside the frame:
        // value_end becomes 1 if it is 0 and is otherwise capped at the new maximum, and
        // value_start stays below value_end. For example, a maximum of 64 with end 100 and start
        // 80 gives end 64 and start 63.
        const std::uint64_t m = std::clamp<std::uint64_t>(d.max_frame_bytes, frame.min, frame.max);
        d.value_end = d.value_end == 0 ? 1 : std::min(d.value_end, m);
        d.value_start = std::min(d.value_start, d.value_end - 1);
    }
    row_label("Satır sonu");
    line_ending_dropdown(slot);
    row_label("Karakter kodlaması");
    encoding_dropdown(slot);
}

void settings_card_port(ScaleSlot& slot) {
    card("Port ayarları", "Kantarın iletişim değerlerini seçin.", !slot.serial.stopping,
         [&] { serial_advanced_section(slot); });
}

void settings_card_reading(ScaleSlot& slot) {
    card("Okuma ve yeniden bağlanma", "Paket ve bağlantı davranışını ayarlayın.", !slot.serial.stopping,
         [&] { serial_packet_options_section(slot); });
}

}  // namespace

std::vector<std::uint32_t> baud_rate_choices(std::uint32_t current) {
    // The current rate is appended and the list sorted only when it is missing from the fixed
    // list.
    std::vector<std::uint32_t> rates(kBaudRates.begin(), kBaudRates.end());
    if (std::find(rates.begin(), rates.end(), current) == rates.end()) {
        rates.push_back(current);
        std::sort(rates.begin(), rates.end());
    }
    return rates;
}

std::string_view parity_label(std::string_view stored) { return label_of<Parity>(stored); }
std::string_view flow_control_label(std::string_view stored) { return label_of<FlowControl>(stored); }

void show_serial_page(ScaleSlot& slot) {
    card("Kantar bağlantısı", "COM portunu seçin, ardından bağlantıyı başlatın.",
         [&] { serial_connection_card(slot); });
    add_space(8.0f);
    // Judged without the page's scroll bar: opening a section must not
    // stack the cards, which would only make the page taller.
    if (page_layout_width() >= 760.0f) {
        show_serial_page_sections(slot);
    } else {
        settings_card_port(slot);
        add_space(8.0f);
        settings_card_reading(slot);
    }
    add_space(8.0f);
}

void show_serial_page_sections(ScaleSlot& slot) {
    // There are 4 px on each side of a cell, so 8 px between the two cards. NoPadOuterX keeps the
    // outer edges in line with the card above, SizingStretchSame gives both columns equal width,
    // and the padding is popped whether or not the table opened.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0f, 0.0f));
    if (ImGui::BeginTable("serial_settings_columns", 2,
                          ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_NoPadOuterX)) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        settings_card_port(slot);
        ImGui::TableSetColumnIndex(1);
        settings_card_reading(slot);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void serial_state_badge(const ScaleSlot& slot) {
    // With no copy (lock busy, broken mark or port closed), the badge judges the frame as
    // Disconnected.
    Freshness freshness = Freshness::Disconnected;
    if (auto s = try_measurement_copy(slot))
        freshness = freshness_of(*s, slot.stale_after->load(std::memory_order_acquire), slot.now());
    std::string_view badge = "Bağlantı kapalı";
    BadgeTone tone = BadgeTone::Neutral;
    // Precedence: closing beats everything. Fresh data gives the success tone, any other state
    // that is not Disconnected means the port is open and waiting, and a handle with no data means
    // waiting for a connection. Otherwise the badge reads closed.
    if (slot.serial.stopping) {
        badge = "Bağlantı kapatılıyor";
    } else if (freshness == Freshness::Fresh) {
        badge = "Kantar veri gönderiyor";
        tone = BadgeTone::Success;
    } else if (freshness != Freshness::Disconnected) {
        badge = "Port açık, veri bekleniyor";
    } else if (slot.serial.handle) {
        badge = "Bağlantı bekleniyor";
    }
    // Each next() call comes before drawing its item, with that item's measured width and height,
    // so the muted count is centred against the badge.
    WrapRow row(kBadgeHeight);
    row.next(badge_width(badge), kBadgeHeight);
    status_badge(badge, tone);
    const std::string found = fmt::format("{} seri port bulundu", slot.fleet->port_list.size());
    row.next(label_width(found), kBodySize);
    colour_text(found, kMutedText, 0.0f, false);
}

void serial_connection_card(ScaleSlot& slot) {
    serial_state_badge(slot);
    muted_text(slot.serial.status);
    // The port and rate shown come from slot.serial.running, not from the draft.
    if (slot.serial.running) {
        muted_text(fmt::format("Kullanılan bağlantı: {} · {} baud", slot.serial.running->port_name,
                               slot.serial.running->baud_rate));
    }
    add_space(8.0f);
    serial_connection_buttons(slot);
    if (has_unsaved_changes(slot))
        muted_text("Değişiklikler henüz kaydedilmedi. Kaydet ve uygula ile etkinleştirin.");
    // These hints appear only while no port is open. The warning covers the case in which
    // serial_connection_buttons disables connecting: a chosen port missing from the last scan,
    // with reconnecting off.
    if (!slot.serial.handle) {
        if (!slot.draft.port_name.empty()) {
            if (!listed_in_port_scan(slot, slot.draft.port_name) && !slot.draft.auto_reconnect)
                warning_text("Seçili COM portu bağlı değil. Portu değiştirin veya yeniden bağlanmayı etkinleştirin.");
        } else {
            muted_text("Bağlanmak için listeden bir COM portu seçin.");
        }
    }
}

std::string port_display_label(const ScaleSlot& slot) {
    const std::string& name = slot.draft.port_name;
    if (name.empty()) return "COM portu seçin";
    // A chosen port that the last scan did not list still shows, with a "(bağlı değil)" suffix.
    if (listed_in_port_scan(slot, name)) return name;
    return fmt::format("{} (bağlı değil)", name);
}

void serial_port_dropdown(ScaleSlot& slot) {
    if (slot.fleet->port_list.empty()) {
        colour_text("Bağlı seri port yok", kMutedText, 0.0f, false);
        return;
    }
    // Rows are keyed by position: a port's name or description is the
    // system's text, and "###" in it would give two rows one id.
    for (std::size_t i = 0; i < slot.fleet->port_list.size(); ++i) {
        const std::string& port = slot.fleet->port_list[i];
        auto detail = slot.fleet->port_details.find(port);
        // The description is added after a dash only when port_details has a non-empty entry for
        // the port.
        const std::string text = detail != slot.fleet->port_details.end() && !detail->second.empty()
                                     ? fmt::format("{} — {}", port, detail->second)
                                     : port;
        // The selection is compared with same_com_port, not string equality. Choosing a row stores
        // the listed name in the draft.
        if (text_selectable(static_cast<int>(i), text, same_com_port(port, slot.draft.port_name)))
            slot.draft.port_name = port;
    }
}

void serial_connection_buttons(ScaleSlot& slot) {
    // The button height is the row's line height, so the label and the combo are centred on the
    // buttons.
    WrapRow row(kButtonHeight);
    row.next(label_width("COM portu"), kBodySize);
    colour_text("COM portu", kMutedText, 0.0f, false);

    row.next(kComboWidthSerial, field_height());
    ImGui::BeginDisabled(slot.serial.stopping);
    if (begin_combo("##ports", port_display_label(slot), kComboWidthSerial)) {
        serial_port_dropdown(slot);
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();

    // A pending retry counts as running, so the button offers to close the connection during a
    // reconnect wait as well.
    const bool running = slot.serial.handle || slot.serial.retry_at;
    std::string_view text;
    bool enabled = !slot.serial.stopping;
    if (running) {
        text = "Bağlantıyı kapat";
    } else {
        text = !has_unsaved_changes(slot) ? "Bağlan" : "Kaydet ve bağlan";
        // Connecting needs a chosen port that either appeared in the last scan or may be retried
        // by auto reconnect. The label asks to save first when the draft has unsaved changes.
        enabled = enabled && !slot.draft.port_name.empty() &&
                  (listed_in_port_scan(slot, slot.draft.port_name) || slot.draft.auto_reconnect);
    }
    row.next(button_width(text, 132.0f), kButtonHeight);
    if (primary_button(text, enabled)) {
        if (running)
            disconnect_serial(slot);
        else
            connect_serial(slot);
    }

    row.next(button_width("Portları yenile", 72.0f), kButtonHeight);
    // Disabled while a scan runs or the port is closing, so this button starts only one scan at a
    // time.
    if (plain_button("Portları yenile", !slot.com_scan_running && !slot.serial.stopping)) start_com_scan(slot);
}

void serial_advanced_section(ScaleSlot& slot) {
    // The baud rate stays in view; the other line settings sit in a section that is collapsed
    // until opened.
    if (begin_grid("serial_baud_grid")) {
        baud_rate_row(slot);
        end_grid();
    }
    if (begin_section("Gelişmiş iletişim ayarları", "serial_advanced")) {
        if (begin_grid("serial_line_grid")) {
            serial_line_settings_rows(slot);
            end_grid();
        }
        end_section();
    }
}

void serial_packet_options_section(ScaleSlot& slot) {
    // The timing rows stay in view; the packet size, line ending and encoding sit in a section
    // that is collapsed until opened.
    if (begin_grid("serial_timing_grid")) {
        serial_timing_rows(slot);
        end_grid();
    }
    if (begin_section("Paket biçimi ve kodlama", "serial_packet_options")) {
        if (begin_grid("serial_format_grid")) {
            packet_format_rows(slot);
            end_grid();
        }
        end_section();
    }
}

}  // namespace kantar
