// Framing plus validation throughput: 64-byte chunks of typical weight
// telegrams through the framer and packet checks, each chunk's result
// applied to a plain record. The worker's whole hot path, with the record's
// lock and the data channel, is measured in bench/serial_worker.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "serial/framing/framer.hpp"
#include "serial/framing/packet.hpp"
#include "settings/config.hpp"
#include "telegram_stream.hpp"

namespace kantar {
namespace {

using bench::telegram_stream;

void run_framing(benchmark::State& state, Encoding encoding) {
    Config cfg;
    cfg.encoding = encoding;
    MeasurementState record;
    const auto stream = telegram_stream(256);
    for (auto _ : state) {
        LineFramer framer(cfg.max_frame_bytes);
        for (std::size_t at = 0; at < stream.size(); at += 64) {
            const std::size_t n = std::min<std::size_t>(64, stream.size() - at);
            const FramingResult result = frame_serial_bytes(cfg, framer, std::span(stream).subspan(at, n));
            record_framing_result(record, result, MonoClock::now());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * stream.size()));
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 256), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(record.valid_packets);
}

void BM_FramingAndValidationWindows1254(benchmark::State& state) { run_framing(state, Encoding::Windows1254); }
void BM_FramingAndValidationUtf8(benchmark::State& state) { run_framing(state, Encoding::Utf8); }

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
