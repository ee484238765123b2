// The HTTP server with a live serial worker behind it: a pty stands in for
// the indicator.
// - BM_GetUnderTelegrams: 4 clients ask 50,000 times each (one request per
//   connection) while the pty streams one fixed value at 10,000 telegrams/s;
//   "zeros" (a "/" answered "0") and "unavailable" (a JSON route answered
//   "unavailable") must stay 0.
// - BM_TelegramToHttp: from writing a telegram with a new value into the pty
//   to the first "GET /" that answers it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "http/socket.hpp"
#include "support/live_scale.hpp"
#include "support/telegram.hpp"

namespace kantar {
namespace {

using Clock = std::chrono::steady_clock;

// One scale: pty, serial worker and HTTP server as the program runs them,
// the server on a port the system picks.
Config scale_settings() {
    Config c = testing::telegram_settings("");
    c.http_host = "127.0.0.1";
    c.http_port = 0;
    return c;
}

bool start(testing::LiveScale& scale) { return scale.start(1, 2) && scale.wait_ready(); }

// One request on a new connection; the whole answer, empty when none came.
std::string get(std::uint16_t port, std::string_view path) {
    auto s = connect_with_timeout(IpEndpoint::v4(127, 0, 0, 1, port), std::chrono::seconds(5));
    if (!s) return {};
    (void)set_read_timeout(*s, std::chrono::seconds(5));
    if (!send_all(*s, "GET " + std::string(path) + " HTTP/1.0\r\n\r\n")) return {};
    std::string got;
    char buf[2048];
    for (;;) {
        const IoResult r = receive_some(*s, buf);
        if (r.kind == IoKind::Interrupted) continue;
        if (r.kind != IoKind::Done) return {};
        if (r.count == 0) return got;
        got.append(buf, r.count);
    }
}

void BM_GetUnderTelegrams(benchmark::State& state) {
    testing::LiveScale scale(scale_settings());
    if (!start(scale)) {
        state.SkipWithError("scale did not start");
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    const int per_client = static_cast<int>(state.range(1));
    std::atomic<bool> done{false};
    std::thread indicator([&] {
        std::string batch;
        for (int i = 0; i < 10; ++i) batch += testing::telegram(1234);
        auto next = Clock::now();
        while (!done) {
            if (!scale.pty.write_all(batch)) return;
            scale.drain_packets();
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    while (!get(scale.port, "/").ends_with("\r\n\r\n1234") && Clock::now() < give_up) {}
    for (auto _ : state) {
        std::atomic<int> zeros{0}, unavailable{0}, lost{0};
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                static constexpr std::string_view kPaths[] = {"/", "/api/status", "/health"};
                for (int i = 0; i < per_client; ++i) {
                    const std::string_view path = kPaths[(i + c) % 3];
                    const std::string got = get(scale.port, path);
                    if (got.empty()) ++lost;
                    if (path == "/" && got.ends_with("\r\n\r\n0")) ++zeros;
                    if (path != "/" && got.find("\"status\":\"unavailable\"") != std::string::npos) ++unavailable;
                }
            });
        }
        for (auto& t : threads) t.join();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(wall);
        state.counters["req_per_s"] = clients * per_client / wall;
        state.counters["zeros"] = zeros.load();
        state.counters["unavailable"] = unavailable.load();
        state.counters["lost"] = lost.load();
    }
    done = true;
    indicator.join();
}

void BM_TelegramToHttp(benchmark::State& state) {
    testing::LiveScale scale(scale_settings());
    if (!start(scale)) {
        state.SkipWithError("scale did not start");
        return;
    }
    std::vector<double> micros;
    long value = 0;
    for (auto _ : state) {
        ++value;
        const std::string expected = "\r\n\r\n" + std::to_string(value);
        scale.drain_packets();
        const auto start = Clock::now();
        scale.pty.write_all(testing::telegram(value));
        while (!get(scale.port, "/").ends_with(expected)) {}
        const auto took = std::chrono::duration<double>(Clock::now() - start);
        state.SetIterationTime(took.count());
        micros.push_back(took.count() * 1e6);
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}

BENCHMARK(BM_GetUnderTelegrams)->Args({4, 50000})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TelegramToHttp)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kantar
