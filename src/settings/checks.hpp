// Rules a Config must obey: refused with one message at save time and before a
// worker starts; repaired field by field when read from a file.
#pragma once

#include "settings/config.hpp"
#include "settings/limits.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kantar {

// The field's value, widened; and the row's message when it is outside its range.
std::uint64_t limited_value(const Config& c, LimitedField field);
std::optional<std::string> check_limit(const Config& c, LimitedField field);
// Lengths and control characters of the seven text fields; the first failure's message.
[[nodiscard]] std::optional<std::string> check_text_fields(const Config& c);
[[nodiscard]] std::optional<std::string> validate_serial_settings(const Config& c);
[[nodiscard]] std::optional<std::string> validate_http_settings(const Config& c);
// An IPv4 or IPv6 address (no brackets, no port), or a DNS-style host name.
bool is_valid_listen_host(std::string_view host);
// Clamps or resets out-of-range values; the Turkish labels of the changed fields, in order.
std::vector<std::string> repair_loaded_config(Config& c);

}  // namespace kantar
