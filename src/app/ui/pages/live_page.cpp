/*
 * Builds a scale's live page from one snapshot per frame. take_live_snapshot copies the
 * measurement record once and derives the value text, freshness and age from it. show_live_page
 * hands that snapshot to both the overview card and the details section, so the two agree within a
 * frame. The overview card puts the weight card and the connection card side by side or stacks
 * them, decided from a width taken before either is drawn. The connection card reads the slot's
 * serial and HTTP state to choose badges and hints, and its buttons either set slot.ui.page or
 * call connect_serial or disconnect_serial. scale_status_text gives the fleet list a one-line
 * state from its own single lock try.
 */
#include "app/ui/pages/live_page.hpp"

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>
#include <imgui.h>

#include "app/controller/actions.hpp"
#include "app/controller/scale_slot.hpp"
#include "app/controller/worker_control.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/pages/overview_details.hpp"
#include "app/ui/pages/page_area.hpp"
#include "app/ui/pages/page_helpers.hpp"
#include "app/ui/text_fit.hpp"
#include "app/ui/widgets.hpp"

namespace kantar {
namespace {

// Shown instead of the digits whenever the reading is not fresh, so a stale or missing value never
// appears as a number.
constexpr std::string_view kNoValue = "—";
constexpr float kOverviewPadding = 20.0f;

// The staleness limit is read through its atomic with acquire ordering.
std::uint64_t stale_after_of(const ScaleSlot& slot) { return slot.stale_after->load(std::memory_order_acquire); }

// A port counts as chosen when the draft config names one; the running config is not consulted
// here.
bool draft_has_port(const ScaleSlot& slot) { return !slot.draft.port_name.empty(); }

}  // namespace

LiveSnapshot take_live_snapshot(const ScaleSlot& slot) {
    LiveSnapshot snap;
    snap.record = try_measurement_copy(slot);
    // When no copy was obtained the snapshot keeps its defaults: value "0", Disconnected and no
    // age.
    if (!snap.record) return snap;
    const MeasurementState& s = *snap.record;
    // The limit and the current instant are read once, so the value text and the freshness are
    // judged against the same moment.
    const std::uint64_t stale = stale_after_of(slot);
    const MonoInstant now = slot.now();
    snap.value_text = current_value_text(s, stale, now);
    snap.freshness = freshness_of(s, stale, now);
    // Clamped at zero so a last-valid time later than now never gives a negative age.
    if (s.last_valid_at) snap.age = std::max(now - *s.last_valid_at, MonoClock::duration::zero());
    return snap;
}

// Example: 400 px for 6 characters gives 400 / 3.72 ≈ 107.5, clamped to 72; 200 px for 8
// characters gives 200 / 4.96 ≈ 40.3. Zero characters is treated as one.
float weight_digit_size(float available_width, std::size_t characters) {
    const float n = static_cast<float>(std::max<std::size_t>(characters, 1));
    return std::clamp(available_width / (n * 0.62f), 18.0f, 72.0f);
}

void show_live_page(ScaleSlot& slot) {
    const LiveSnapshot snap = take_live_snapshot(slot);
    // Judged without the page's scroll bar: opening the details below must
    // not flip the weight and connection parts to the stacked layout.
    const float width_before = page_layout_width();
    FrameStyle overview;
    overview.rounding = 10.0f;
    overview.padding = ImVec2(kOverviewPadding, kOverviewPadding);
    framed_area("live_overview_card", overview, [&] { show_overview_card(slot, snap, width_before); });
    add_space(10.0f);
    FrameStyle details = overview;
    details.padding = ImVec2(14.0f, 14.0f);
    // The details receive the copied record, which is empty when the lock try failed this frame.
    framed_area("live_details_card", details, [&] { show_details_section(width_before, slot, snap.record); });
}

void show_overview_card(ScaleSlot& slot, const LiveSnapshot& snap, float width_before) {
    // The layout follows the page's width without its scroll bar; the
    // columns share the width actually at hand, which still holds both.
    const float available = ImGui::GetContentRegionAvail().x;
    // Two columns need at least 680 px inside the card's padding. For example, width_before 720
    // leaves exactly 680 and gives columns, while 719 leaves 679 and stacks the cards.
    if (width_before - 2.0f * kOverviewPadding >= 680.0f) {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 0.0f));
        if (ImGui::BeginTable("live_overview_columns", 2,
                              ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
            // The weight column takes the available width minus 300, leaving 28 px beyond the
            // fixed 272 px connection column for cell padding.
            ImGui::TableSetupColumn("weight", ImGuiTableColumnFlags_WidthFixed, available - 300.0f);
            ImGui::TableSetupColumn("connection", ImGuiTableColumnFlags_WidthFixed, 272.0f);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            draw_weight_card(snap);
            ImGui::TableSetColumnIndex(1);
            show_connection_card(slot, snap);
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    } else {
        draw_weight_card(snap);
        add_space(12.0f);
        separator_with_spacing(6.0f);
        add_space(8.0f);
        show_connection_card(slot, snap);
    }
}

void show_weight_display(const LiveSnapshot& snap) {
    constexpr std::string_view kLabel = "TARTIM DEĞERİ";
    std::string_view badge;
    BadgeTone tone = BadgeTone::Neutral;
    // Each Freshness value sets its own label. Disconnected and Waiting keep the neutral tone.
    switch (snap.freshness) {
        case Freshness::Fresh:
            badge = "Güncel";
            tone = BadgeTone::Success;
            break;
        case Freshness::Disconnected:
            badge = "Ölçüm yok";
            break;
        case Freshness::Waiting:
            badge = "Ölçüm bekleniyor";
            break;
        case Freshness::Stale:
            badge = "Veri güncel değil";
            tone = BadgeTone::Warning;
            break;
    }
    // Each row.next call is given the width and height of the item drawn right after it.
    WrapRow row(kBadgeHeight);
    row.next(measure_text_width(kLabel, semibold_font(10.5f), 10.5f), 10.5f);
    semibold_text(kLabel, 10.5f, kMutedText);
    row.next(badge_width(badge), kBadgeHeight);
    status_badge(badge, tone);
}

void draw_weight_card(const LiveSnapshot& snap) {
    show_weight_display(snap);
    add_space(14.0f);

    // Only a fresh reading shows its digits, in the accent colour. Any other state shows kNoValue
    // in muted text.
    const bool fresh = snap.freshness == Freshness::Fresh;
    const std::string_view shown = fresh ? std::string_view(snap.value_text) : kNoValue;
    // The size is fitted to the character count of the text actually shown, so the placeholder
    // gets its own size.
    const float size = weight_digit_size(ImGui::GetContentRegionAvail().x, count_chars(shown));
    ImFont* font = theme_font(FontFamily::WeightDigits, size);
    // The text is measured and a Dummy of that extent reserves layout space. The digits are then
    // drawn straight onto the draw list at the cursor position saved before the Dummy.
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(extent.x, extent.y));
    ImGui::GetWindowDrawList()->AddText(font, size, pos, fresh ? kAccent : kMutedText, shown.data(),
                                        shown.data() + shown.size());

    add_space(8.0f);
    if (snap.age) {
        // The age goes through nanoseconds to float seconds; for example, 1 500 000 000 ns shows
        // as 1.5 sn.
        const float seconds =
            static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(*snap.age).count()) / 1e9f;
        muted_text(fmt::format("Son geçerli ölçüm: {:.1f} sn önce", seconds));
    } else {
        muted_text("Henüz geçerli ölçüm alınmadı");
    }
}

void show_serial_status_pill(const ScaleSlot& slot, bool connected) {
    std::string_view badge = "Seri bağlantı kapalı";
    BadgeTone tone = BadgeTone::Neutral;
    // Order decides the badge: a connected reading wins, then a stop in progress, then an open
    // handle with no data yet. With no handle and no stop, the closed label stays.
    if (connected) {
        badge = "Seri bağlantı açık";
        tone = BadgeTone::Success;
    } else if (slot.serial.stopping) {
        badge = "Bağlantı kapatılıyor";
    } else if (slot.serial.handle) {
        badge = "Bağlantı bekleniyor";
        tone = BadgeTone::Warning;
    }
    WrapRow row(kBadgeHeight);
    row.next(badge_width(badge), kBadgeHeight);
    status_badge(badge, tone);
    // Port and baud come from the running config while one exists, otherwise from the draft. The
    // values in use are shown rather than unsaved edits.
    const Config& shown = slot.serial.running ? *slot.serial.running : slot.draft;
    if (!shown.port_name.empty()) {
        const std::string text = fmt::format("{} · {} baud", shown.port_name, shown.baud_rate);
        row.next(label_width(text, 12.0f), 12.0f);
        colour_text(text, kMutedText, 12.0f, false);
    }
}

void show_http_status_pill(ScaleSlot& slot) {
    std::string_view badge = "HTTP kapalı";
    BadgeTone tone = BadgeTone::Neutral;
    // A stop in progress is checked before the bound port, so a server that still holds its port
    // while stopping reads as stopping. A non-off status with no handle and no bound port gets the
    // warning badge.
    if (slot.http.stopping) {
        badge = "HTTP durduruluyor";
    } else if (slot.bound_http_port) {
        badge = "HTTP açık";
        tone = BadgeTone::Success;
    } else if (slot.http.handle) {
        badge = "HTTP başlatılıyor";
    } else if (slot.http.status != kStatusOff) {
        badge = "HTTP bağlantısını kontrol edin";
        tone = BadgeTone::Warning;
    }
    // The row is as tall as the small settings button at its end.
    WrapRow row(kSmallButtonHeight);
    row.next(badge_width(badge), kBadgeHeight);
    status_badge(badge, tone);
    if (slot.bound_http_port) {
        const std::string text = fmt::format("TCP {}", *slot.bound_http_port);
        row.next(label_width(text), kBodySize);
        colour_text(text, kMutedText, 0.0f, false);
    }
    row.next(small_button_width("HTTP ayarları"), kSmallButtonHeight);
    if (small_button("HTTP ayarları")) slot.ui.page = Page::HttpServer;
}

void show_connection_card(ScaleSlot& slot, const LiveSnapshot& snap) {
    semibold_text("BAĞLANTI VE YAYIN", 10.5f, kMutedText);
    add_space(8.0f);
    // Any freshness but Disconnected counts as connected, Waiting and Stale included.
    const bool connected = snap.freshness != Freshness::Disconnected;
    show_serial_status_pill(slot, connected);

    if (!connected) {
        add_space(3.0f);
        // While a handle exists or a stop runs, the serial status text explains the state.
        // Otherwise the hint depends on whether a port is chosen.
        if (slot.serial.handle || slot.serial.stopping) {
            muted_text(slot.serial.status);
        } else if (draft_has_port(slot)) {
            muted_text("Kantardan ölçüm almak için seri bağlantıyı başlatın.");
        } else {
            muted_text("Ölçüm almak için kantarın COM portunu seçin.");
        }
        // A non-off status left with no handle and no stop in progress is repeated as a warning.
        if (!slot.serial.handle && !slot.serial.stopping && slot.serial.status != kStatusOff)
            warning_text(slot.serial.status);
        add_space(4.0f);
        show_connect_buttons(slot);
    } else if (snap.freshness != Freshness::Fresh) {
        add_space(3.0f);
        muted_text(snap.freshness == Freshness::Stale
                       ? "Son ölçümün geçerlilik süresi doldu. Kantarın veri gönderdiğini kontrol edin."
                       : "Port açık. Geçerli bir tartım paketi bekleniyor.");
        if (plain_button("Paket ayarlarını kontrol et")) slot.ui.page = Page::PacketParsing;
    }

    add_space(10.0f);
    separator_with_spacing(6.0f);
    add_space(6.0f);
    show_http_status_pill(slot);
    // The HTTP status text shows only while no port is bound and the status is not off.
    if (!slot.bound_http_port && slot.http.status != kStatusOff) muted_text(slot.http.status);
}

void show_connect_buttons(ScaleSlot& slot) {
    WrapRow row;
    const bool has_port = draft_has_port(slot);
    // The connect button needs a chosen port, no open handle, and either the port listed by
    // listed_in_port_scan or auto-reconnect turned on.
    if (has_port && !slot.serial.handle && (listed_in_port_scan(slot, slot.draft.port_name) || slot.draft.auto_reconnect)) {
        const bool retry_due = slot.serial.retry_at.has_value();
        // A pending retry turns the button into a stop-retry action. Otherwise the label depends
        // on has_unsaved_changes.
        const std::string_view text = retry_due                  ? "Yeniden denemeyi durdur"
                                      : !has_unsaved_changes(slot) ? "Kantara bağlan"
                                                                 : "Kaydet ve bağlan";
        row.next(button_width(text, 132.0f));
        // Disabled while a stop is in progress. A pending retry goes to disconnect_serial;
        // otherwise connect_serial runs.
        if (primary_button(text, !slot.serial.stopping)) {
            if (slot.serial.handle || retry_due)
                disconnect_serial(slot);
            else
                connect_serial(slot);
        }
    }
    // The settings button always shows, labelled by whether a port is chosen.
    const std::string_view settings = has_port ? "Bağlantı ayarları" : "COM portu seç";
    row.next(button_width(settings, 72.0f));
    if (plain_button(settings)) slot.ui.page = Page::SerialConnection;
}

std::string scale_status_text(const ScaleSlot& slot) {
    // A stop in progress is reported before the lock is tried.
    if (slot.serial.stopping) return "Durduruluyor";
    const std::string_view idle = slot.serial.handle ? "Bağlantı bekleniyor" : "Kapalı";
    auto guard = slot.measurement->try_lock();
    // A busy lock gives the idle text instead of waiting.
    if (!guard) return std::string(idle);
    // A broken record or a closed port_open also falls back to the idle text, as does Disconnected
    // from the switch below.
    if (!guard->broken() && slot.port_open->load(std::memory_order_acquire)) {
        switch (freshness_of(**guard, stale_after_of(slot), slot.now())) {
            case Freshness::Waiting:
                return "Veri bekleniyor";
            case Freshness::Fresh:
                return "Bağlı · Güncel";
            case Freshness::Stale:
                return "Bağlı · Bayat veri";
            case Freshness::Disconnected:
                break;
        }
    }
    return std::string(idle);
}

}  // namespace kantar
