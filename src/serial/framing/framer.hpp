// Cuts the serial byte stream into frames at the configured line ending,
// limits a frame to `max_frame_bytes`, skips (and counts) the rest of a line
// that is too long, and validates each completed frame. A pure function of
// the settings, the framer's state and the bytes: the serial worker applies
// the result to the measurement record and turns it into events.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "measurement/measurement.hpp"

namespace kantar {

struct Config;

// A completed frame and what validation says about it.
struct FramedPacket {
    std::vector<std::uint8_t> raw;
    std::expected<std::string, std::string> outcome;  // the value text or the rejection reason
};

// The skipped bytes of an overlong line, reported at its end or at an idle
// flush; never zero.
struct SkippedLine {
    std::uint64_t bytes = 0;
};

// What one chunk (or one idle flush) produced.
struct FramingResult {
    std::vector<std::variant<FramedPacket, SkippedLine>> items;  // in stream order
    std::uint64_t received_bytes = 0;                            // the chunk's size
    std::uint64_t discarded_bytes = 0;                           // bytes skipped in overlong lines
};

class LineFramer {
public:
    // Reserves room for one frame once, so no byte allocates.
    explicit LineFramer(std::uint64_t max_frame_bytes);

    // A frame is being collected.
    bool has_pending_frame() const { return !line_.empty(); }
    bool is_skipping() const { return skipping_; }
    std::uint64_t skipped_bytes() const { return skipped_; }
    // The room for the frame being collected; completing a frame keeps it.
    std::size_t frame_room() const { return line_.capacity(); }
    // The read loop's idle-flush condition: a pending frame, or skipped
    // bytes not yet reported.
    bool needs_idle_flush() const { return has_pending_frame() || (skipping_ && skipped_ > 0); }

private:
    friend FramingResult frame_serial_bytes(const Config&, LineFramer&, std::span<const std::uint8_t>);
    friend FramingResult flush_serial_frame(const Config&, LineFramer&);
    void complete_frame(const Config& config, FramingResult& out);

    std::vector<std::uint8_t> line_;
    bool skipping_ = false;
    std::uint64_t skipped_ = 0;
    bool previous_was_cr_ = false;
};

// Counts the chunk in `received_bytes`, then completes any number of frames.
FramingResult frame_serial_bytes(const Config& config, LineFramer& framer, std::span<const std::uint8_t> chunk);

// After `read_timeout_ms` without data: reports skipped bytes so far (and
// keeps skipping) and completes a pending frame.
FramingResult flush_serial_frame(const Config& config, LineFramer& framer);

// The record after a result: the counters, and for each packet its time
// (`now`), then the value (accepted) or the last error (rejected).
void record_framing_result(MeasurementState& record, const FramingResult& result, MonoInstant now);

}  // namespace kantar
