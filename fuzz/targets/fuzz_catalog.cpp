// Scale catalog reader. Beyond not crashing: a catalog that was read and
// writes out reads again equal; a valid one stays valid; adding a scale to a
// valid catalog either fails and leaves it unchanged or keeps it valid.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "settings/catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kantar;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto read = parse_catalog(bytes);
    if (!read) {
        FUZZ_CHECK(!read.error().empty());
        return 0;
    }
    const bool valid = !validate_catalog(*read).has_value();
    FUZZ_CHECK(catalog_bytes_valid(read) == valid);
    auto text = catalog_to_pretty_json(*read);
    if (valid) FUZZ_CHECK(text.has_value());
    if (!text) return 0;
    auto again = parse_catalog(*text);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *read);
    if (!valid) return 0;

    ScaleCatalog grown = *read;
    auto added = add_scale_profile(grown, "Yeni kantar");
    if (added) {
        FUZZ_CHECK(!validate_catalog(grown).has_value());
        FUZZ_CHECK(grown.profiles.size() == read->profiles.size() + 1);
        FUZZ_CHECK(grown.profiles.back().id == *added);
    } else {
        FUZZ_CHECK(grown == *read);
    }
    return 0;
}
