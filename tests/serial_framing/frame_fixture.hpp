// The framer without a worker: settings, the results collected in stream
// order, and a plain record they are applied to.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "measurement/measurement.hpp"
#include "serial/framing/framer.hpp"
#include "settings/config.hpp"

namespace kantar::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Framing settings under which every frame is rejected ('#' is no start
// character), for tests that look at the framing alone.
inline Config with(std::string delimiter, std::uint64_t max) {
    Config c;
    c.delimiter = Choice<Delimiter>::from_name(delimiter);
    c.max_frame_bytes = max;
    c.valid_prefixes = "#";
    return c;
}

struct FrameFixture {
    explicit FrameFixture(Config c = {}) : config(std::move(c)) {}

    void feed(LineFramer& f, std::string_view chunk) {
        const auto b = bytes_of(chunk);
        take(frame_serial_bytes(config, f, b));
    }
    void flush(LineFramer& f) { take(flush_serial_frame(config, f)); }

    // What the framer found since the last drain, in order: "P:<raw frame>"
    // for a packet and "O:<count>" for an overlong-line report.
    std::vector<std::string> drain() {
        std::vector<std::string> out;
        for (const auto& item : std::exchange(found_, {})) {
            if (const auto* p = std::get_if<FramedPacket>(&item)) {
                out.push_back("P:" + std::string(p->raw.begin(), p->raw.end()));
            } else {
                out.push_back("O:" + std::to_string(std::get<SkippedLine>(item).bytes));
            }
        }
        return out;
    }

    std::vector<FramedPacket> drain_packets() {
        std::vector<FramedPacket> out;
        for (auto& item : std::exchange(found_, {}))
            if (auto* p = std::get_if<FramedPacket>(&item)) out.push_back(std::move(*p));
        return out;
    }

    MeasurementState record() const { return record_; }

    Config config;

private:
    void take(FramingResult r) {
        record_framing_result(record_, r, MonoClock::now());
        for (auto& item : r.items) found_.push_back(std::move(item));
    }

    std::deque<std::variant<FramedPacket, SkippedLine>> found_;
    MeasurementState record_;
};

}  // namespace kantar::testing
