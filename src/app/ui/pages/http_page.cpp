/*
 * Draws the HTTP sharing page for one ScaleSlot: a status row, the draft's HTTP fields, this
 * computer's IPv4 addresses, the start or stop button and, once a port is bound, the reachable
 * address with copy and self-test. The access mode is never stored; each frame recomputes it from
 * the trimmed draft host, so the combo only rewrites draft.http_host. Field edits change
 * slot.draft alone, while start, stop, probe and refresh call controller actions on the slot. The
 * shown address comes from the running server's host and the bound port, so an unsaved draft never
 * changes it.
 */
#include "app/ui/pages/http_page.hpp"

#include <array>
#include <algorithm>
#include <cfloat>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/controller/actions.hpp"
#include "app/controller/scale_slot.hpp"
#include "app/controller/tasks.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/pages/page_area.hpp"
#include "app/ui/pages/page_helpers.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"
#include "http/network_address.hpp"
#include "settings/checks.hpp"
#include "settings/ip_text.hpp"
#include "settings/limits.hpp"
#include "settings/text.hpp"

namespace kantar {
namespace {

// The exact texts the combo writes and marks; http_access_mode compares against them after
// trimming, while the combo's selection marks compare untrimmed.
constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr std::string_view kAnyHost = "0.0.0.0";

bool is_unspecified_ipv6(std::string_view host) {
    auto groups = parse_ipv6_text(host);
    if (!groups) return false;
    for (std::uint16_t g : *groups)
        if (g != 0) return false;
    return true;
}

// Whole-number fields over the draft keep any value typed or dragged inside the range.
void port_field(const char* id, std::uint16_t& value, std::uint16_t min, std::uint16_t max) {
    // Widened because whole_number_field works on 64-bit values; the slot's field changes only
    // when the call returns true.
    std::uint64_t wide = value;
    if (whole_number_field(id, wide, min, max, ClampMode::DisplayOnly, 120.0f))
        value = static_cast<std::uint16_t>(wide);
}

struct Badge {
    std::string_view text;
    BadgeTone tone;
};

// Checks run in order, so stopping wins over a bound port and a bound port over a live handle: a
// server being stopped that still has a port shows "Sunucu durduruluyor".
Badge server_badge(const ScaleSlot& slot) {
    if (slot.http.stopping) return {"Sunucu durduruluyor", BadgeTone::Neutral};
    if (slot.bound_http_port) return {"Sunucu açık", BadgeTone::Success};
    if (slot.http.handle) return {"Sunucu başlatılıyor", BadgeTone::Neutral};
    return {"Sunucu kapalı", BadgeTone::Neutral};
}

void access_mode_combo(Config& draft) {
    const HttpAccessMode shown = http_access_mode(draft.http_host);
    if (!begin_combo_box("##http_access_mode", http_access_mode_label(shown), kComboWidth)) return;
    // Entries compare exactly: a padded "0.0.0.0" shows its mode with no entry marked.
    if (ImGui::Selectable("Yalnızca bu bilgisayar", draft.http_host == kLoopbackHost)) draft.http_host = kLoopbackHost;
    if (ImGui::Selectable("Yerel ağ", draft.http_host == kAnyHost)) draft.http_host = kAnyHost;
    // Picking Özel adres clears the host only when leaving another mode; picked again while
    // already custom, the typed host stays.
    if (ImGui::Selectable("Özel adres", shown == HttpAccessMode::Custom) && shown != HttpAccessMode::Custom)
        draft.http_host.clear();
    ImGui::EndCombo();
}

// Every control here edits slot.draft only; the host input exists only while the draft's mode is
// custom, and the warning below is checked on the trimmed host even when the grid is not drawn.
void settings_grid(ScaleSlot& slot) {
    Config& draft = slot.draft;
    if (begin_settings_grid("http_settings_grid", ImVec2(24.0f, 12.0f))) {
        grid_label("Erişim", kMutedText);
        access_mode_combo(draft);

        if (http_access_mode(draft.http_host) == HttpAccessMode::Custom) {
            grid_label("Dinlenecek IP / ana makine", kMutedText);
            ImGui::SetNextItemWidth(260.0f);
            // Vertical padding that makes the input about 28 px tall: a 16 px font gives 6 px
            // above and below, and fonts of 28 px or more get none.
            const float pad_y = std::max((28.0f - ImGui::GetFontSize()) * 0.5f, 0.0f);
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
            ImGui::InputText("##http_host", &draft.http_host);
            ImGui::PopStyleVar();
        }

        grid_label("TCP portu", kMutedText);
        // Both numeric fields take their range from limit_of, so the limits live in one table
        // rather than in this page.
        const FieldLimit& port = limit_of(LimitedField::HttpPort);
        port_field("##http_port", draft.http_port, static_cast<std::uint16_t>(port.min),
                   static_cast<std::uint16_t>(port.max));

        grid_label("Ölçüm geçerlilik süresi (ms)", kMutedText);
        const FieldLimit& stale = limit_of(LimitedField::StaleAfter);
        whole_number_field("##stale_after_ms", draft.stale_after_ms, stale.min, stale.max, ClampMode::DisplayOnly,
                           120.0f);
        item_tooltip("Bu süre boyunca yeni tartım gelmezse ölçüm güncel sayılmaz.");

        grid_label("Program açılınca başlat", kMutedText);
        ImGui::Checkbox("Etkin##auto_start_http", &draft.auto_start_http);
        end_settings_grid();
    }
    if (!is_valid_listen_host(trim_unicode_whitespace(draft.http_host)))
        colour_text("Yalnızca IP adresi veya ana makine adı yazın; port ve http:// eklemeyin.", kWarningText);
}

void network_addresses(ScaleSlot& slot) {
    if (begin_settings_grid("http_primary_address", ImVec2(24.0f, 12.0f))) {
        grid_label("Bilgisayarın yerel IPv4 adresi", kMutedText);
        mono_text(slot.fleet->primary_ipv4 ? format_ipv4(*slot.fleet->primary_ipv4) : "Bulunamadı");
        ImGui::SameLine();
        if (secondary_button("Yenile##http_refresh_addresses")) refresh_network_addresses(slot);
        end_settings_grid();
    }
    if (slot.fleet->network_addresses.empty()) {
        muted_text("Ağ adresi bulunamadı.");
        return;
    }
    for (const NetworkAddress& a : slot.fleet->network_addresses) {
        const std::string line = fmt::format("{}: {}", a.interface_name, format_ipv4(a.address));
        ImGui::TextUnformatted(line.c_str());
    }
}

// Stop mode holds while a server handle exists or a retry is scheduled, so a server waiting to
// retry can also be stopped; the stop button stays disabled while a stop is in progress.
void server_button(ScaleSlot& slot) {
    const bool stop_mode = slot.http.handle.has_value() || slot.http.retry_at.has_value();
    const bool unchanged = !has_unsaved_changes(slot);
    if (stop_mode) {
        const bool clicked = primary_button("Sunucuyu durdur", !slot.http.stopping);
        if (clicked) stop_http_sharing(slot);
        return;
    }
    // Starting needs a host that is valid once trimmed; the label mentions saving whenever the
    // draft differs from the saved settings.
    const bool enabled = !slot.http.stopping && is_valid_listen_host(trim_unicode_whitespace(slot.draft.http_host));
    if (primary_button(unchanged ? "Paylaşımı başlat" : "Kaydet ve başlat", enabled)) start_http_sharing(slot);
}

// Precondition: bound_http_port is set, since it is dereferenced here and below; http_sharing_card
// calls this only under that check.
void active_server(ScaleSlot& slot) {
    const std::string port_line = fmt::format("Aktif port: {}", *slot.bound_http_port);
    semibold_text(port_line, 20.0f, kAccent);
    std::optional<std::string> running_host;
    if (slot.http.running) running_host = slot.http.running->http_host;
    muted_text(active_access_text(running_host));

    if (auto url = format_http_url(slot)) {
        ImGui::PushID("http_url_row");
        // Each row.next gets the width and height of the item drawn after it, so the address and
        // the copy button can share a line; the address is measured in the monospace font at
        // kMonospaceSize.
        WrapRow row(kButtonHeight);
        row.next(theme_font(FontFamily::Monospace, kMonospaceSize)
                     ->CalcTextSizeA(kMonospaceSize, FLT_MAX, 0.0f, url->c_str())
                     .x,
                 kMonospaceSize);
        mono_text(*url);
        row.next(button_width("Adresi kopyala", 72.0f), kButtonHeight);
        if (secondary_button("Adresi kopyala")) ImGui::SetClipboardText(url->c_str());
        ImGui::PopID();
    }

    const bool probing = slot.probe_task.has_value();
    ImGui::BeginDisabled(probing || slot.http.stopping);
    const bool test_clicked =
        secondary_button(probing ? "Test ediliyor…##http_probe" : "Bağlantıyı test et##http_probe");
    ImGui::EndDisabled();
    item_tooltip("Sunucuyu bu bilgisayardan kontrol eder.");
    // The click is checked again against probing and stopping, so a probe is never started while
    // one is pending or the server is stopping.
    if (test_clicked && !probing && !slot.http.stopping) start_http_probe(slot);

    if (slot.probe_outcome)
        colour_text(slot.probe_outcome->text, slot.probe_outcome->success ? kSuccessText : kWarningText);

    // Shown when the bound port differs from the running settings' port, for example 8080
    // configured but 8081 bound.
    if (slot.http.running && *slot.bound_http_port != slot.http.running->http_port)
        colour_text(
            "PAVRON bağlantısında açılan portu kullanın. Kalıcı yapmak için sunucuyu durdurup TCP "
            "portunu değiştirerek ayarları kaydedin.",
            kWarningText);
}

}  // namespace

HttpAccessMode http_access_mode(std::string_view host) {
    const std::string_view trimmed = trim_unicode_whitespace(host);
    if (trimmed == kLoopbackHost) return HttpAccessMode::ThisComputer;
    if (trimmed == kAnyHost) return HttpAccessMode::LocalNetwork;
    return HttpAccessMode::Custom;
}

// Custom breaks out of the switch to the final return, which also covers any value outside the
// three enumerators.
std::string_view http_access_mode_label(HttpAccessMode mode) {
    switch (mode) {
        case HttpAccessMode::ThisComputer:
            return "Yalnızca bu bilgisayar";
        case HttpAccessMode::LocalNetwork:
            return "Yerel ağ";
        case HttpAccessMode::Custom:
            break;
    }
    return "Özel adres";
}

std::string_view active_access_text(const std::optional<std::string>& running_host) {
    switch (running_host ? http_access_mode(*running_host) : HttpAccessMode::Custom) {
        case HttpAccessMode::ThisComputer:
            return "Kullanılan erişim: yalnızca bu bilgisayar";
        case HttpAccessMode::LocalNetwork:
            return "Kullanılan erişim: yerel ağ";
        case HttpAccessMode::Custom:
            break;
    }
    return "Kullanılan erişim: özel adres";
}

std::optional<std::string> format_http_url(const ScaleSlot& slot) {
    if (!slot.bound_http_port || !slot.http.running) return std::nullopt;
    std::string host(trim_unicode_whitespace(slot.http.running->http_host));
    if (host == kAnyHost) {
        // Listening on every interface needs a concrete address to show; without a primary IPv4
        // there is no URL.
        if (!slot.fleet->primary_ipv4) return std::nullopt;
        host = format_ipv4(*slot.fleet->primary_ipv4);
    } else if (is_unspecified_ipv6(host)) {
        host = "::1";
    }
    // Any colon marks an IPv6 literal, which needs brackets before the port separator.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return fmt::format("http://{}:{}/", host, *slot.bound_http_port);
}

// The status row, settings, address list and server button are always drawn; the active-server
// block only while a port is bound.
void http_sharing_card(ScaleSlot& slot) {
    {
        WrapRow row(kBadgeHeight);
        const Badge badge = server_badge(slot);
        row.next(badge_width(badge.text), kBadgeHeight);
        status_badge(badge.text, badge.tone);
        row.next(label_width(slot.http.status), kBodySize);
        ImGui::PushStyleColor(ImGuiCol_Text, kMutedText);
        ImGui::TextUnformatted(slot.http.status.c_str());
        ImGui::PopStyleColor();
    }
    add_space(8.0f);

    ImGui::BeginDisabled(slot.http.stopping);
    settings_grid(slot);
    ImGui::EndDisabled();

    if (has_unsaved_changes(slot))
        muted_text("Değişiklikler henüz kaydedilmedi. Kaydet ve uygula ile etkinleştirin.");

    if (ImGui::TreeNodeEx("http_network_addresses", ImGuiTreeNodeFlags_SpanAvailWidth, "%s",
                          "Bu bilgisayarın ağ adresleri")) {
        network_addresses(slot);
        ImGui::TreePop();
    }

    add_space(8.0f);
    server_button(slot);

    add_space(8.0f);
    if (slot.bound_http_port) active_server(slot);
}

// A static reference: the request table is drawn only while its tree node is open, and TreePop
// runs only on that path.
void http_endpoints_card() {
    muted_text(
        "Başka bilgisayarlardan erişim için Yerel ağ seçin. PAVRON'e bu Windows bilgisayarının ağ IP "
        "adresini ve açık sunucu portunu yazın.");
    if (!ImGui::TreeNodeEx("http_endpoint_reference", ImGuiTreeNodeFlags_SpanAvailWidth, "%s",
                           "Teknik ayrıntılar · HTTP uç noktaları"))
        return;
    struct Endpoint {
        std::string_view request, description;
    };
    static constexpr std::array<Endpoint, 4> kEndpoints = {{
        {"GET /", "Güncel tartımı yalnızca tam sayı olarak döndürür."},
        {"GET /?_=123", "PAVRON sorgu biçimini destekler."},
        {"GET /api/status", "JSON: ölçüm durumu, veri yaşı ve paket sayaçları."},
        {"GET /health", "Güncel ölçüm varsa 200, yoksa 503 döndürür."},
    }};
    if (begin_settings_grid("http_endpoint_grid", ImVec2(28.0f, 10.0f))) {
        for (const Endpoint& e : kEndpoints) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            mono_text(e.request);
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(e.description.data(), e.description.data() + e.description.size());
        }
        end_settings_grid();
    }
    ImGui::TreePop();
}

void show_http_page(ScaleSlot& slot) {
    card("PAVRON bağlantısı", "Tartım değerini uygulamalara paylaşın.", [&] { http_sharing_card(slot); });
    add_space(8.0f);
    card("Bağlantı yardımı", "PAVRON adresi ve teknik başvuru", [] { http_endpoints_card(); });
    add_space(8.0f);
}

}  // namespace kantar
