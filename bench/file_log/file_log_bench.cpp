// Lines per second through submit_log_line to the daily file: each round
// starts a logger, hands it one queue's worth of lines, and waits until the
// thread has written and flushed them all.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "file_log/file_log.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kantar;

void BM_SubmitToDisk(benchmark::State& state) {
    kantar::testing::TempDir dir;
    const auto line_bytes = static_cast<std::size_t>(state.range(0));
    const std::string text(line_bytes, 'x');
    const auto now = local_now();
    const auto today = now.date();
    std::uint64_t lost = 0;
    for (auto _ : state) {
        auto h = start_file_log(dir / "logs", true, 30, [today] { return today; });
        for (std::size_t i = 0; i < kFileLogQueueCapacity; ++i) {
            submit_log_line(h, i % 2 ? LogKind::Serial : LogKind::Events, now, text);
        }
        request_file_log_close(h);
        while (poll_file_log_finished(h).running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        lost += file_log_lost_lines(h);
    }
    state.SetItemsProcessed(
        static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * kFileLogQueueCapacity));
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) *
                                                      kFileLogQueueCapacity * (line_bytes + 25)));
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_SubmitToDisk)->Arg(60)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// The producer's side alone: what one submit costs a serial worker or a frame
// while the thread keeps up in the background.
void BM_SubmitOnly(benchmark::State& state) {
    kantar::testing::TempDir dir;
    const std::string text(60, 'x');
    const auto now = local_now();
    const auto today = now.date();
    auto h = start_file_log(dir / "logs", false, 30, [today] { return today; });
    for (auto _ : state) submit_log_line(h, LogKind::Events, now, text);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["lost"] = static_cast<double>(file_log_lost_lines(h));
    if (auto error = shutdown_file_log(h)) state.SkipWithError(error->c_str());
}
BENCHMARK(BM_SubmitOnly);

}  // namespace
