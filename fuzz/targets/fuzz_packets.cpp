// The packet path: framer and packet validation with settings drawn within
// their limits. Beyond not crashing: the stream cut into chunks at any points
// gives the same packets, overlong reports and counters as the whole; every
// packet fits the frame limit and its outcome is what the validator says on
// its own; an accepted value is a number.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_check.hpp"
#include "measurement/measurement.hpp"
#include "serial/framing/display.hpp"
#include "serial/framing/framer.hpp"
#include "serial/framing/packet.hpp"
#include "settings/checks.hpp"
#include "settings/config.hpp"

namespace {

using namespace kantar;

// What one framing pass produced: one event string per packet or skipped line, in arrival order,
// plus the measurement record fed by every result; comparing two Runs is how the
// whole-versus-split check works.
struct Run {
    std::vector<std::string> events;  // in order
    MeasurementState record;
};

// Feeds the chunks in order to a single LineFramer, then flushes once so a final frame without a
// delimiter still comes out; all results are collected before any is recorded.
Run frame(const Config& config, const std::vector<std::span<const std::uint8_t>>& chunks) {
    LineFramer framer(config.max_frame_bytes);
    std::vector<FramingResult> results;
    // One framer for all chunks, so a line cut across chunks is joined from the framer's carried
    // state.
    for (auto chunk : chunks) results.push_back(frame_serial_bytes(config, framer, chunk));
    results.push_back(flush_serial_frame(config, framer));

    Run run;
    std::uint64_t packets = 0;
    // One time stamp for every result, so the record depends only on the results.
    const auto now = MonoClock::now();
    for (const FramingResult& result : results) {
        record_framing_result(run.record, result, now);
        for (const auto& item : result.items) {
            if (const auto* p = std::get_if<FramedPacket>(&item)) {
                ++packets;
                // Each packet must be non-empty and within the frame limit, and its outcome must
                // equal parsing its raw bytes alone, so the framer's verdict never depends on
                // where the chunks were cut.
                FUZZ_CHECK(!p->raw.empty());
                FUZZ_CHECK(p->raw.size() <= config.max_frame_bytes);
                const auto alone = parse_frame_value(config, p->raw);
                FUZZ_CHECK(alone == p->outcome);
                // An accepted value must itself parse as an integer value.
                if (p->outcome) FUZZ_CHECK(parse_integer_value(*p->outcome).has_value());
                const FrameDisplay display = frame_text_and_hex(p->raw, config.encoding);
                // The event string holds the raw bytes, the outcome as "+value" or "-error", and
                // the display text and hex, so a difference in any of them between the two runs
                // fails the comparison.
                run.events.push_back("P" + std::string(p->raw.begin(), p->raw.end()) + "|" +
                                     (p->outcome ? "+" + *p->outcome : "-" + p->outcome.error()) + "|" + display.text +
                                     "|" + display.hex);
            } else {
                // Any item that is not a FramedPacket is taken as a SkippedLine; another
                // alternative would make std::get throw.
                const auto& skipped = std::get<SkippedLine>(item);
                FUZZ_CHECK(skipped.bytes > 0);
                run.events.push_back("O" + std::to_string(skipped.bytes));
            }
        }
    }
    // The record must count each packet exactly once, as valid or invalid.
    FUZZ_CHECK(run.record.valid_packets + run.record.invalid_packets == packets);
    return run;
}

// Values, errors and counters must match exactly; the two time stamps are compared only by
// presence, since each run reads the clock on its own.
bool same_record(const MeasurementState& a, const MeasurementState& b) {
    return a.value == b.value && a.last_error == b.last_error && a.received_bytes == b.received_bytes &&
           a.valid_packets == b.valid_packets && a.invalid_packets == b.invalid_packets &&
           a.discarded_bytes == b.discarded_bytes && a.last_valid_at.has_value() == b.last_valid_at.has_value() &&
           a.last_packet_at.has_value() == b.last_packet_at.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Config config;
    config.port_name = "COM3";
    // Mostly short frames, as indicators send; now and then up to the limit.
    config.max_frame_bytes = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint64_t>(1, 32)
                                              : in.ConsumeIntegralInRange<std::uint64_t>(1, 4096);
    config.delimiter = in.PickValueInArray({Delimiter::Lf, Delimiter::Cr, Delimiter::CrLf, Delimiter::None});
    config.encoding = in.PickValueInArray({Encoding::Windows1254, Encoding::Utf8});
    // The value window is drawn inside the frame and never empty: with max_frame_bytes 1, start is
    // 0 and end is 1. The lower bound of 1 on max_frame_bytes keeps max - 1 from wrapping.
    config.value_start = in.ConsumeIntegralInRange<std::uint64_t>(0, config.max_frame_bytes - 1);
    config.value_end = in.ConsumeIntegralInRange<std::uint64_t>(config.value_start + 1, config.max_frame_bytes);
    // Defaults are cleared so only the drawn prefixes count.
    config.valid_prefixes.clear();
    const std::size_t prefixes = in.ConsumeIntegralInRange<std::size_t>(1, 6);
    for (std::size_t i = 0; i < prefixes; ++i) {
        // Prefixes are drawn from printable ASCII, 32 to 126.
        config.valid_prefixes.push_back(static_cast<char>(in.ConsumeIntegralInRange<int>(32, 126)));
    }
    // Settings that validate_serial_settings reports on are not run, so the framer sees only
    // accepted settings.
    if (validate_serial_settings(config)) return 0;  // e.g. a control byte among the prefixes

    // Up to 16 cut points, each 0 to 65535, drawn before the stream so the rest of the input is
    // all stream.
    std::vector<std::size_t> cuts(in.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (auto& cut : cuts) cut = in.ConsumeIntegral<std::uint16_t>();
    const std::vector<std::uint8_t> stream = in.ConsumeRemainingBytes<std::uint8_t>();
    // Sorted so the pieces follow one another without overlap.
    std::sort(cuts.begin(), cuts.end());

    const std::span<const std::uint8_t> all(stream);
    std::vector<std::span<const std::uint8_t>> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // Cuts past the end are clamped, and repeated or non-advancing cuts are skipped: a 10-byte
        // stream with cuts {3, 3, 20} gives [0,3) and [3,10), then an empty tail.
        cut = std::min(cut, stream.size());
        if (cut <= from) continue;
        pieces.push_back(all.subspan(from, cut - from));
        from = cut;
    }
    // The tail is always appended, possibly empty, so an empty chunk is exercised too.
    pieces.push_back(all.subspan(from));

    const Run whole = frame(config, {all});
    const Run split = frame(config, pieces);
    FUZZ_CHECK(whole.events == split.events);
    FUZZ_CHECK(same_record(whole.record, split.record));
    // Every byte of the stream must be counted as received.
    FUZZ_CHECK(whole.record.received_bytes == stream.size());
    return 0;
}
