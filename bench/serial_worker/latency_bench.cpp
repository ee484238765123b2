// Latency from writing a telegram into the pty to its value standing in the
// measurement record, read the way the HTTP server reads it (one try-lock).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.hpp"
#include "serial/worker/serial_worker.hpp"
#include "support/telegram.hpp"

namespace kantar {
namespace {

using Clock = std::chrono::steady_clock;

// Uses try_lock rather than lock: when the worker holds the record, this returns false and the
// caller simply polls again.
bool value_is(MeasurementMutex& m, const std::string& want) {
    auto g = m.try_lock();
    return g && (*g)->value == want;
}

// Spawns the serial worker on the pty's slave end, waits up to 5 s for the port to open, then
// times each telegram from the pty write until the record holds its value.
void BM_TelegramToRecord(benchmark::State& state) {
    testing::PtyPair pty;
    const Config config = testing::telegram_settings(pty.slave_path());

    auto mailbox = new_event_mailbox();
    auto data = new_packet_channel();
    auto measurement = std::make_shared<MeasurementMutex>();
    auto port_open = std::make_shared<std::atomic<bool>>(false);
    auto worker =
        spawn_serial_thread(config, mailbox.poster, data.sender, new_disabled_file_log(), measurement, 1, port_open);
    if (!worker) {
        state.SkipWithError(worker.error().c_str());
        return;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!port_open->load() && Clock::now() < deadline) std::this_thread::yield();
    if (!port_open->load()) {
        state.SkipWithError("port did not open");
        return;
    }

    std::vector<double> micros;
    long value = 0;
    for (auto _ : state) {
        // A new value each round, so the record can never already match the expected text left by
        // an earlier telegram.
        ++value;
        const std::string text = testing::telegram(value);
        const std::string expected = testing::value_text(value);
        // The GUI would drain these; keep the channel from filling up.
        while (data.receiver.receiver.try_recv()) {}
        const auto start = Clock::now();
        pty.write_all(text);
        // Busy-polls with no sleep, so the measured latency is not rounded up to a sleep interval.
        while (!value_is(*measurement, expected)) {}
        const auto took = std::chrono::duration<double>(Clock::now() - start);
        state.SetIterationTime(took.count());
        micros.push_back(took.count() * 1e6);
    }

    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        const double median = micros[micros.size() / 2];
        // With 2000 samples, the median is index 1000 and the p99 is index 1980. The min() keeps
        // small sample counts in range.
        const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
        state.counters["median_us"] = median;
        state.counters["p99_us"] = p99;
        state.counters["max_us"] = micros.back();
        std::printf("telegram to record over %zu telegrams: median %.1f us, p99 %.1f us, max %.1f us\n", micros.size(),
                    median, p99, micros.back());
    }
    // Stops the worker before joining it; a panic message from the join marks the benchmark as
    // failed.
    worker->request_stop();
    if (auto panic = worker->join()) state.SkipWithError(panic->c_str());
}

BENCHMARK(BM_TelegramToRecord)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Voluntary plus involuntary context switches of this process's "seri" thread.
long serial_thread_switches() {
    // Scans the process's threads for the first one whose comm is "seri". It sums its voluntary
    // and involuntary switch counters; stol skips the spaces after the colon. It returns -1 when
    // no such thread exists, so two missing readings give a difference of 0.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "seri") continue;
        std::ifstream status(task.path() / "status");
        long total = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
        }
        return total;
    }
    return -1;
}

// The idle cost of a connected worker whose indicator sends nothing: how
// often its thread wakes, over 10 s.
void BM_IdleConnectedWorker(benchmark::State& state) {
    testing::PtyPair pty;
    Config config;
    config.port_name = pty.slave_path();
    config.read_timeout_ms = 100;
    auto mailbox = new_event_mailbox();
    auto data = new_packet_channel();
    auto measurement = std::make_shared<MeasurementMutex>();
    auto port_open = std::make_shared<std::atomic<bool>>(false);
    auto worker =
        spawn_serial_thread(config, mailbox.poster, data.sender, new_disabled_file_log(), measurement, 1, port_open);
    if (!worker) {
        state.SkipWithError(worker.error().c_str());
        return;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!port_open->load() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double per_second = 0;
    for (auto _ : state) {
        const long before = serial_thread_switches();
        const auto from = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const long after = serial_thread_switches();
        // Divides by the measured elapsed time rather than a fixed 10 s, since a sleep can
        // overrun.
        per_second = static_cast<double>(after - before) / std::chrono::duration<double>(Clock::now() - from).count();
    }
    state.counters["switches_per_s"] = per_second;
    std::printf("idle connected serial worker: %.2f context switches/s\n", per_second);
    worker->request_stop();
    if (auto panic = worker->join()) state.SkipWithError(panic->c_str());
}

// One iteration only, because each iteration sleeps for 10 s.
BENCHMARK(BM_IdleConnectedWorker)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kantar
