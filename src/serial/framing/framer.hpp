// Cuts the serial byte stream into frames at the configured line ending,
// limits a frame to `max_frame_bytes`, skips (and counts) the rest of a line
// that is too long, and hands each completed frame to packet handling.
// Runs on the serial worker thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "worker_link/data_channel.hpp"
#include "measurement/measurement.hpp"

namespace kantar {

struct Config;
struct FileLogHandle;

// What framing and packet handling borrow from the serial worker for one
// run of its read loop.
struct FrameContext {
    const Config& config;  // the worker's own copy
    const SerialDataSender& data;
    const FileLogHandle& file_log;
    MeasurementMutex& measurement;
    std::uint64_t generation = 0;
};

class LineFramer {
public:
    // Reserves room for one frame once, so no byte allocates.
    explicit LineFramer(std::uint64_t max_frame_bytes);

    // A frame is being collected.
    bool has_pending_frame() const { return !line_.empty(); }
    bool is_skipping() const { return skipping_; }
    std::uint64_t skipped_bytes() const { return skipped_; }
    // The read loop's idle-flush condition: a pending frame, or skipped
    // bytes not yet reported.
    bool needs_idle_flush() const { return has_pending_frame() || (skipping_ && skipped_ > 0); }

private:
    friend void frame_serial_bytes(LineFramer&, const FrameContext&, std::span<const std::uint8_t>);
    friend void flush_serial_frame(LineFramer&, const FrameContext&);

    std::vector<std::uint8_t> line_;
    bool skipping_ = false;
    std::uint64_t skipped_ = 0;
    bool previous_was_cr_ = false;
};

// Counts the chunk in `received_bytes`, then completes any number of frames.
void frame_serial_bytes(LineFramer& framer, const FrameContext& ctx,
                        std::span<const std::uint8_t> chunk);

// After `read_timeout_ms` without data: reports skipped bytes so far (and
// keeps skipping) and completes a pending frame.
void flush_serial_frame(LineFramer& framer, const FrameContext& ctx);

}  // namespace kantar
