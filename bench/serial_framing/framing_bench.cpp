// Framing plus validation throughput of the serial worker's hot path: 64-byte
// chunks of typical weight telegrams through the framer, packet checks, the
// record update and the data channel (drained as a GUI would).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "file_log/file_log.hpp"
#include "worker_link/data_channel.hpp"
#include "serial/framing/framer.hpp"
#include "serial/framing/packet.hpp"
#include "settings/config.hpp"

namespace kantar {
namespace {

std::vector<std::uint8_t> telegram_stream(std::size_t frames) {
    std::string s;
    for (std::size_t i = 0; i < frames; ++i) {
        // Every eighth telegram is rejected, as noise on a real line would be.
        s += (i % 8 == 7) ? "X +0" : "J +0";
        s += std::to_string(1000 + i % 9000);
        s += " kg\r\n";
    }
    return {s.begin(), s.end()};
}

void run_framing(benchmark::State& state, std::string encoding) {
    Config cfg;
    cfg.encoding = std::move(encoding);
    auto channel = new_packet_channel();
    FileLogHandle log = new_disabled_file_log();
    MeasurementMutex measurement;
    const FrameContext ctx{cfg, channel.sender, log, measurement, 1};
    const auto stream = telegram_stream(256);
    for (auto _ : state) {
        LineFramer framer(cfg.max_frame_bytes);
        for (std::size_t at = 0; at < stream.size(); at += 64) {
            const std::size_t n = std::min<std::size_t>(64, stream.size() - at);
            frame_serial_bytes(framer, ctx, std::span(stream).subspan(at, n));
        }
        while (channel.receiver.receiver.try_recv()) {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * stream.size()));
    state.counters["packets/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * 256), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(measurement.lock()->valid_packets);
}

void BM_FramingAndValidationWindows1254(benchmark::State& state) { run_framing(state, "Windows-1254"); }
void BM_FramingAndValidationUtf8(benchmark::State& state) { run_framing(state, "UTF-8"); }

void BM_ParseFrameValue(benchmark::State& state) {
    Config cfg;
    const std::string frame = "J +01234 kg\r\n";
    const std::vector<std::uint8_t> bytes(frame.begin(), frame.end());
    for (auto _ : state) benchmark::DoNotOptimize(parse_frame_value(cfg, bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * bytes.size()));
}

BENCHMARK(BM_FramingAndValidationWindows1254);
BENCHMARK(BM_FramingAndValidationUtf8);
BENCHMARK(BM_ParseFrameValue);

}  // namespace
}  // namespace kantar
