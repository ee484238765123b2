// The graphics check's report reader. Beyond not crashing: a value that was
// read writes out and reads again equal; a report judged a pass is a passed
// report of that renderer with its pixels verified.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "runtime/graphics_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kantar;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto read = parse_report_json(bytes);
    if (!read) {
        FUZZ_CHECK(!read.error().empty());
        return 0;
    }
    auto again = parse_report_json(read->dump(2));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *read);

    const std::uint8_t code = report_renderer(*read);
    FUZZ_CHECK(code <= 3 || code == kInvalidRendererCode);
    for (auto choice :
         {RendererChoice::Auto, RendererChoice::OpenGl, RendererChoice::Direct3d, RendererChoice::Software}) {
        auto reason = report_failure_reason(*read, choice);
        if (reason) continue;
        FUZZ_CHECK(read->is_object());
        FUZZ_CHECK(read->value("status", std::string()) == kStatusPassed);
        FUZZ_CHECK(read->value("renderer", std::string()) == renderer_name(choice));
        FUZZ_CHECK(code == static_cast<std::uint8_t>(choice));
        FUZZ_CHECK(read->value("rendered_pixels_verified", false));
    }
    return 0;
}
