// The self-test's response reader: the bytes a server sends before closing,
// read by read_probe_response over a local socket pair (sent in fuzzer-chosen
// pieces), then judged. Beyond not crashing: what arrives is exactly what was
// sent, or the over-long failure past the limit; a success names the body,
// which is a plain integer ending the response.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "http/head_parser.hpp"
#include "http/probe.hpp"
#include "measurement/measurement.hpp"
#include "socket_pair.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kantar;
    FuzzedDataProvider in(data, size);
    std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 9000);
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    // Each send costs the receive buffer far more than its bytes; at most 64
    // of them fit before anyone reads.
    piece = std::max(piece, bytes.size() / 64 + 1);

    auto [client, server] = fuzz::socket_pair();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        fuzz::send_best_effort(server, std::string_view(bytes).substr(at, piece));
    }
    shutdown_write(server);
    auto read = read_probe_response(client, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (bytes.size() > kProbeResponseLimit) {
        FUZZ_CHECK(!read.has_value());
        FUZZ_CHECK(read.error() == "HTTP yanıtı beklenenden uzun.");
    } else {
        FUZZ_CHECK(read.has_value());
        FUZZ_CHECK(*read == bytes);
    }

    const ProbeOutcome outcome = judge_probe_response(bytes);
    FUZZ_CHECK(!outcome.text.empty());
    if (outcome.success) {
        const auto head = parse_response_head(bytes);
        FUZZ_CHECK(head.status == HeadParseStatus::Complete);
        FUZZ_CHECK(head.head.status == 200);
        const std::string_view body = std::string_view(bytes).substr(head.length);
        FUZZ_CHECK(outcome.text == "Yerel test başarılı: " + std::string(body));
        FUZZ_CHECK(parse_integer_value(body) == std::optional<std::string>(body));
    }
    return 0;
}
