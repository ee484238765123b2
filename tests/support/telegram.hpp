// The indicator the pty suites, benchmarks and soak drivers play: telegrams
// "A+001234 kg" CR LF (start byte A, the value in bytes 1..7) and the serial
// settings that read them.
#pragma once

#include <cstdio>
#include <string>

#include "settings/config.hpp"

namespace kantar::testing {

inline std::string telegram(long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "A%+07ld kg\r\n", value);
    return buf;
}

// The value as the record holds it: "+001234".
inline std::string value_text(long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+07ld", value);
    return buf;
}

// Serial settings for telegrams on `port_name`; the rest stays at its default.
inline Config telegram_settings(std::string port_name) {
    Config c;
    c.port_name = std::move(port_name);
    c.delimiter = Delimiter::Lf;
    c.valid_prefixes = "A";
    c.value_start = 1;
    c.value_end = 8;
    c.max_frame_bytes = 32;
    c.read_timeout_ms = 100;
    c.encoding = Encoding::Utf8;
    return c;
}

}  // namespace kantar::testing
