#include "settings/checks.hpp"

#include "settings/ip_text.hpp"
#include "settings/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace kantar {
namespace {

bool one_of(const std::string& value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

bool in_range(std::uint64_t v, std::uint64_t lo, std::uint64_t hi) { return v >= lo && v <= hi; }

bool is_ascii_nonempty(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= 127; });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_host_name(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view label = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > 63) return false;
        if (label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            bool ok = is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

constexpr std::string_view kStaleMessage = "Veri bayatlama süresi 100 ile 300000 ms arasında olmalı.";

template <typename T>
bool clamp_field(T& field, T lo, T hi) {
    T v = std::clamp(field, lo, hi);
    if (v == field) return false;
    field = v;
    return true;
}

}  // namespace

std::optional<std::string> check_text_fields(const Config& c) {
    struct TextField {
        const std::string* value;
        std::string_view label;
        std::size_t max_bytes;
    };
    const std::array<TextField, 7> fields{{
        {&c.port_name, "COM portu", 256},
        {&c.http_host, "HTTP adresi", 253},
        {&c.valid_prefixes, "ilk karakterler", 4096},
        {&c.parity, "parite", 32},
        {&c.flow_control, "akış kontrolü", 32},
        {&c.delimiter, "satır sonu", 32},
        {&c.encoding, "karakter kodlaması", 32},
    }};
    for (const auto& f : fields) {
        // Ill-formed UTF-8 counts as an invalid character.
        if (f.value->size() > f.max_bytes || !is_clean_utf8_text(*f.value)) {
            return fmt::format("Ayar alanı geçersiz veya çok uzun: {}.", f.label);
        }
    }
    return std::nullopt;
}

std::optional<std::string> validate_serial_settings(const Config& c) {
    if (auto bad = check_text_fields(c)) return bad;
    if (c.baud_rate == 0) return "Baud hızı sıfır olamaz.";
    if (!in_range(c.read_timeout_ms, 50, 60000)) return "Zaman aşımı 50 ile 60000 ms arasında olmalı.";
    if (!in_range(c.stale_after_ms, 100, 300000)) return std::string(kStaleMessage);
    if (!in_range(c.retry_interval_ms, 250, 60000)) {
        return "Yeniden deneme aralığı 250 ile 60000 ms arasında olmalı.";
    }
    if (!in_range(c.max_frame_bytes, 1, 4096)) return "Paket uzunluğu 1 ile 4096 bayt arasında olmalı.";
    if (!is_ascii_nonempty(c.valid_prefixes)) return "Başlangıç karakterleri boş olamaz ve ASCII olmalı.";
    if (c.value_start >= c.value_end || c.value_start >= c.max_frame_bytes) {
        return "Değer başlangıcı bitişten ve paket uzunluğundan küçük olmalı.";
    }
    if (c.value_end > c.max_frame_bytes) return "Değer bitişi azami paket uzunluğunu aşamaz.";
    bool options_ok = one_of(c.parity, {"Odd", "None", "Even"}) &&
                      one_of(c.flow_control, {"Software", "Hardware", "None"}) &&
                      one_of(c.delimiter, {"CRLF", "None", "LF", "CR"}) &&
                      one_of(c.encoding, {"UTF-8", "Windows-1254"}) && in_range(c.data_bits, 5, 8) &&
                      in_range(c.stop_bits, 1, 2);
    if (!options_ok) return "Seri port seçeneklerinden biri geçersiz.";
    return std::nullopt;
}

std::optional<std::string> validate_http_settings(const Config& c) {
    if (auto bad = check_text_fields(c)) return bad;
    if (!is_valid_listen_host(trim_unicode_whitespace(c.http_host))) {
        return "HTTP dinleme adresi geçersiz. Yalnızca IP adresi veya ana makine adı yazın; portu "
               "TCP portu alanına girin, http:// yazmayın.";
    }
    if (c.http_port == 0) return "HTTP TCP portu 1 ile 65535 arasında olmalı.";
    if (!in_range(c.stale_after_ms, 100, 300000)) return std::string(kStaleMessage);
    return std::nullopt;
}

bool is_valid_listen_host(std::string_view host) {
    return parse_ipv4_text(host) || parse_ipv6_text(host) || is_host_name(host);
}

std::vector<std::string> repair_loaded_config(Config& c) {
    const Config defaults;
    std::vector<std::string> labels;
    auto reset_if = [&](bool bad, auto& field, const auto& value, std::string_view label) {
        if (!bad) return;
        field = value;
        labels.emplace_back(label);
    };
    reset_if(c.baud_rate == 0, c.baud_rate, defaults.baud_rate, "baud hızı");
    reset_if(!in_range(c.data_bits, 5, 8), c.data_bits, defaults.data_bits, "veri bitleri");
    reset_if(!one_of(c.parity, {"Odd", "None", "Even"}), c.parity, defaults.parity, "parite");
    reset_if(!in_range(c.stop_bits, 1, 2), c.stop_bits, defaults.stop_bits, "durma bitleri");
    reset_if(!one_of(c.flow_control, {"Software", "Hardware", "None"}), c.flow_control,
             defaults.flow_control, "akış kontrolü");
    reset_if(!one_of(c.delimiter, {"CRLF", "None", "LF", "CR"}), c.delimiter, defaults.delimiter,
             "satır sonu");
    reset_if(!one_of(c.encoding, {"UTF-8", "Windows-1254"}), c.encoding, defaults.encoding,
             "karakter kodlaması");
    reset_if(!is_ascii_nonempty(c.valid_prefixes), c.valid_prefixes, defaults.valid_prefixes,
             "ilk karakterler");
    reset_if(c.http_port == 0, c.http_port, defaults.http_port, "TCP portu");
    if (clamp_field<std::uint64_t>(c.read_timeout_ms, 50, 60000)) labels.emplace_back("okuma zaman aşımı");
    if (clamp_field<std::uint64_t>(c.stale_after_ms, 100, 300000)) {
        labels.emplace_back("veri bayatlama süresi");
    }
    if (clamp_field<std::uint64_t>(c.retry_interval_ms, 250, 60000)) {
        labels.emplace_back("yeniden deneme aralığı");
    }
    if (clamp_field<std::uint64_t>(c.max_frame_bytes, 1, 4096)) labels.emplace_back("azami paket uzunluğu");
    if (clamp_field<std::uint16_t>(c.log_retention_days, 1, 365)) labels.emplace_back("log saklama süresi");
    // The start must stay below the end (not just at most equal to it), or the
    // repaired record would still fail the serial check.
    bool moved = clamp_field<std::uint64_t>(c.value_end, 1, c.max_frame_bytes);
    if (c.value_start >= c.value_end) {
        c.value_start = c.value_end - 1;
        moved = true;
    }
    if (moved) labels.emplace_back("değer alanı konumları");
    return labels;
}

}  // namespace kantar
