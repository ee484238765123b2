// Where the framer's results go on the serial worker thread: the measurement
// record, the serial log and the serial-data channel.
#pragma once

#include <cstdint>

#include "file_log/file_log.hpp"
#include "measurement/measurement.hpp"
#include "serial/framing/framer.hpp"
#include "worker_link/data_channel.hpp"

namespace kantar {

struct Config;

// What the read loop borrows from the serial worker for one run.
struct FrameContext {
    const Config& config;  // the worker's own copy
    const SerialDataSender& data;
    const FileLogHandle& file_log;
    MeasurementMutex& measurement;
    std::uint64_t generation = 0;
};

// Applies the result to the record under one lock (nothing while the lock
// is broken), then, item by item in stream order, writes the serial log line
// of a packet when serial logging is on and sends its `Packet` event, or
// sends the `OverlongLine` event of skipped bytes.
void apply_framing_result(const FrameContext& ctx, FramingResult&& result);

}  // namespace kantar
