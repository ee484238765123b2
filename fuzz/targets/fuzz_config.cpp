// Settings file reader. Beyond not crashing: a record that was read writes
// back and reads again to an equal record, and the load-time repair leaves a
// record that passes the serial check and needs no second repair.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "settings/checks.hpp"
#include "settings/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kantar;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto read = parse_config(bytes);
    if (!read) {
        FUZZ_CHECK(!read.error().empty());
        return 0;
    }
    auto text = config_to_pretty_json(*read);
    FUZZ_CHECK(text.has_value());  // the text check already passed
    auto again = parse_config(*text);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *read);

    Config repaired = *read;
    (void)repair_loaded_config(repaired);
    FUZZ_CHECK(!validate_serial_settings(repaired).has_value());
    Config twice = repaired;
    FUZZ_CHECK(repair_loaded_config(twice).empty());
    FUZZ_CHECK(twice == repaired);
    (void)validate_http_settings(*read);
    return 0;
}
