// The serial worker's hot path after a read: 64-byte chunks of typical weight
// telegrams through the framer and packet checks, each chunk's result applied
// to the record under its lock and sent to the data channel (drained as a GUI
// would).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "serial/worker/frame_output.hpp"
#include "settings/config.hpp"
#include "telegram_stream.hpp"

namespace kantar {
namespace {

using bench::telegram_stream;

void run_frame_output(benchmark::State& state, Encoding encoding) {
    Config cfg;
    cfg.encoding = encoding;
    auto channel = new_packet_channel();
    FileLogHandle log = new_disabled_file_log();
    MeasurementMutex measurement;
    const FrameContext ctx{cfg, channel.sender, log, measurement, 1};
    const auto stream = telegram_stream(256);
    for (auto _ : state) {
        LineFramer framer(cfg.max_frame_bytes);
        for (std::size_t at = 0; at < stream.size(); at += 64) {
            const std::size_t n = std::min<std::size_t>(64, stream.size() - at);
            apply_framing_result(ctx, frame_serial_bytes(cfg, framer, std::span(stream).subspan(at, n)));
        }
        while (channel.receiver.receiver.try_recv()) {}
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * stream.size()));
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 256), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(measurement.lock()->valid_packets);
}

void BM_FramingToRecordAndChannelWindows1254(benchmark::State& state) {
    run_frame_output(state, Encoding::Windows1254);
}
void BM_FramingToRecordAndChannelUtf8(benchmark::State& state) { run_frame_output(state, Encoding::Utf8); }

BENCHMARK(BM_FramingToRecordAndChannelWindows1254);
BENCHMARK(BM_FramingToRecordAndChannelUtf8);

}  // namespace
}  // namespace kantar
