/*
 * Enforces the rules on a Config. with_limited_field maps each LimitedField to its member, so
 * limited_value, check_limit and repair_field can read and write any limited field through
 * limit_of's row (bounds, message, label, repair mode) without code for each field. The two
 * validate functions stop at the first failing rule and return its message. repair_loaded_config
 * instead fixes every bad field it covers and returns the labels of the fields it changed, in the
 * order they were fixed.
 */
#include "settings/checks.hpp"

#include "settings/ip_text.hpp"
#include "settings/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <type_traits>

namespace kantar {
namespace {

// Both bounds are inclusive.
bool in_range(std::uint64_t v, std::uint64_t lo, std::uint64_t hi) { return v >= lo && v <= hi; }

bool is_ascii_nonempty(const std::string& s) {
    // Through the unsigned cast, every byte of a multi-byte UTF-8 sequence is 128 or more and
    // fails.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= 127; });
}

// At most 253 characters in all, and labels of 1 to 63 letters, digits or hyphens that neither
// start nor end with a hyphen. "a..b" and "host." fail on an empty label, while an all-digit name
// such as "999" passes.
bool is_host_name(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        // When there is no further dot, a length of npos takes the rest of the string as the last
        // label.
        std::string_view label = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > 63) return false;
        if (label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// Calls `fn` with a reference to the field.
template <typename C, typename F>
decltype(auto) with_limited_field(C& c, LimitedField field, F&& fn) {
    switch (field) {
        case LimitedField::BaudRate:
            return fn(c.baud_rate);
        case LimitedField::DataBits:
            return fn(c.data_bits);
        case LimitedField::StopBits:
            return fn(c.stop_bits);
        case LimitedField::ReadTimeout:
            return fn(c.read_timeout_ms);
        case LimitedField::StaleAfter:
            return fn(c.stale_after_ms);
        case LimitedField::RetryInterval:
            return fn(c.retry_interval_ms);
        case LimitedField::MaxFrameBytes:
            return fn(c.max_frame_bytes);
        case LimitedField::HttpPort:
            return fn(c.http_port);
        case LimitedField::LogRetentionDays:
            return fn(c.log_retention_days);
    }
    return fn(c.baud_rate);  // not reached: the switch names every field
}

// The field is widened to u64 first, so the narrower fields compare directly with the row's
// bounds.
bool is_within_limit(const Config& c, LimitedField field) {
    const FieldLimit& limit = limit_of(field);
    return in_range(limited_value(c, field), limit.min, limit.max);
}

// Resets or clamps an out-of-range field as its row says; its label when changed.
void repair_field(Config& c, LimitedField field, std::vector<std::string>& labels) {
    if (is_within_limit(c, field)) return;
    const FieldLimit& limit = limit_of(field);
    // ResetToDefault takes the field's value from a default Config. Otherwise the value is
    // clamped, so with min 1 a value of 0 becomes 1.
    const std::uint64_t value = limit.repair == OutOfRange::ResetToDefault
                                    ? limited_value(Config{}, field)
                                    : std::clamp(limited_value(c, field), limit.min, limit.max);
    // Within the field's own type: both the bounds and the defaults are.
    with_limited_field(c, field, [&](auto& f) { f = static_cast<std::remove_reference_t<decltype(f)>>(value); });
    // A label is added only for a field that was out of range.
    labels.emplace_back(limit.label);
}

// Reports whether the value moved, which lets the caller record one label.
template <typename T>
bool clamp_field(T& field, T lo, T hi) {
    T v = std::clamp(field, lo, hi);
    if (v == field) return false;
    field = v;
    return true;
}

}  // namespace

// Widening keeps the value of every field type, from uint8 up to uint64.
std::uint64_t limited_value(const Config& c, LimitedField field) {
    return with_limited_field(c, field, [](const auto& f) { return static_cast<std::uint64_t>(f); });
}

std::optional<std::string> check_limit(const Config& c, LimitedField field) {
    if (is_within_limit(c, field)) return std::nullopt;
    return std::string(limit_of(field).message);
}

std::optional<std::string> check_text_fields(const Config& c) {
    struct TextField {
        std::string_view value;
        std::string_view label;
        std::size_t max_bytes;
    };
    // The byte caps are 256 for the port, 253 for the host and 4096 for the prefixes, and 32 for
    // each option name.
    const std::array<TextField, 7> fields{{
        {c.port_name, "COM portu", 256},
        {c.http_host, "HTTP adresi", 253},
        {c.valid_prefixes, "ilk karakterler", 4096},
        // Only a name read from a file and known to no list can fail here.
        {c.parity.name(), "parite", 32},
        {c.flow_control.name(), "akış kontrolü", 32},
        {c.delimiter.name(), "satır sonu", 32},
        {c.encoding.name(), "karakter kodlaması", 32},
    }};
    // The first failure in array order decides the message.
    for (const auto& f : fields) {
        // Ill-formed UTF-8 counts as an invalid character.
        if (f.value.size() > f.max_bytes || !is_clean_utf8_text(f.value)) {
            return fmt::format("Ayar alanı geçersiz veya çok uzun: {}.", f.label);
        }
    }
    return std::nullopt;
}

std::optional<std::string> validate_serial_settings(const Config& c) {
    if (auto bad = check_text_fields(c)) return bad;
    // The fields are checked in this order, which decides which message the user sees first.
    for (LimitedField field : {LimitedField::BaudRate, LimitedField::ReadTimeout, LimitedField::StaleAfter,
                               LimitedField::RetryInterval, LimitedField::MaxFrameBytes}) {
        if (auto bad = check_limit(c, field)) return bad;
    }
    if (!is_ascii_nonempty(c.valid_prefixes)) return "Başlangıç karakterleri boş olamaz ve ASCII olmalı.";
    // The positions must satisfy start < end ≤ max_frame_bytes; with 18, start 2 and end 8 pass,
    // and end 19 fails the next check.
    if (c.value_start >= c.value_end || c.value_start >= c.max_frame_bytes) {
        return "Değer başlangıcı bitişten ve paket uzunluğundan küçük olmalı.";
    }
    if (c.value_end > c.max_frame_bytes) return "Değer bitişi azami paket uzunluğunu aşamaz.";
    // Unknown option names and out-of-range data or stop bits share one message.
    bool options_ok = c.parity.is_known() && c.flow_control.is_known() && c.delimiter.is_known() &&
                      c.encoding.is_known() && is_within_limit(c, LimitedField::DataBits) &&
                      is_within_limit(c, LimitedField::StopBits);
    if (!options_ok) return std::string(kSerialOptionsMessage);
    return std::nullopt;
}

std::optional<std::string> validate_http_settings(const Config& c) {
    if (auto bad = check_text_fields(c)) return bad;
    // The host is trimmed before the check, so surrounding whitespace does not fail it.
    if (!is_valid_listen_host(trim_unicode_whitespace(c.http_host))) {
        return "HTTP dinleme adresi geçersiz. Yalnızca IP adresi veya ana makine adı yazın; portu "
               "TCP portu alanına girin, http:// yazmayın.";
    }
    if (auto bad = check_limit(c, LimitedField::HttpPort)) return bad;
    if (auto bad = check_limit(c, LimitedField::StaleAfter)) return bad;
    return std::nullopt;
}

bool is_valid_listen_host(std::string_view host) {
    return parse_ipv4_text(host) || parse_ipv6_text(host) || is_host_name(host);
}

std::vector<std::string> repair_loaded_config(Config& c) {
    // Reset values come from a default-constructed Config.
    const Config defaults;
    std::vector<std::string> labels;
    auto reset_if = [&](bool bad, auto& field, const auto& value, std::string_view label) {
        if (!bad) return;
        field = value;
        labels.emplace_back(label);
    };
    // The calls run in this order, so the labels come out in this order.
    repair_field(c, LimitedField::BaudRate, labels);
    repair_field(c, LimitedField::DataBits, labels);
    reset_if(!c.parity.is_known(), c.parity, defaults.parity, "parite");
    repair_field(c, LimitedField::StopBits, labels);
    reset_if(!c.flow_control.is_known(), c.flow_control, defaults.flow_control, "akış kontrolü");
    reset_if(!c.delimiter.is_known(), c.delimiter, defaults.delimiter, "satır sonu");
    reset_if(!c.encoding.is_known(), c.encoding, defaults.encoding, "karakter kodlaması");
    reset_if(!is_ascii_nonempty(c.valid_prefixes), c.valid_prefixes, defaults.valid_prefixes, "ilk karakterler");
    // max_frame_bytes is repaired before the value positions because they are bounded by it.
    for (LimitedField field :
         {LimitedField::HttpPort, LimitedField::ReadTimeout, LimitedField::StaleAfter, LimitedField::RetryInterval,
          LimitedField::MaxFrameBytes, LimitedField::LogRetentionDays}) {
        repair_field(c, field, labels);
    }
    // The start must stay below the end (not just at most equal to it), or the
    // repaired record would still fail the serial check.
    bool moved = clamp_field<std::uint64_t>(c.value_end, 1, c.max_frame_bytes);
    // With max 18, end 30 becomes 18 and start 20 becomes 17; end 0 becomes 1, and start then
    // becomes 0.
    if (c.value_start >= c.value_end) {
        c.value_start = c.value_end - 1;
        moved = true;
    }
    // Both positions share one label.
    if (moved) labels.emplace_back("değer alanı konumları");
    return labels;
}

}  // namespace kantar
