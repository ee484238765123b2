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

#include "file_log/file_log.hpp"
#include "http/server.hpp"
#include "http/socket.hpp"
#include "pty_pair.hpp"
#include "worker_link/data_channel.hpp"
#include "serial/worker/serial_worker.hpp"

namespace kantar {
namespace {

using Clock = std::chrono::steady_clock;

// One scale: pty, serial worker and HTTP server as the program runs them.
class Scale {
public:
    Scale() {
        config_.port_name = pty_.slave_path();
        config_.delimiter = Delimiter::Lf;
        config_.valid_prefixes = "A";
        config_.value_start = 1;
        config_.value_end = 8;
        config_.max_frame_bytes = 32;
        config_.read_timeout_ms = 100;
        config_.encoding = Encoding::Utf8;
        config_.http_host = "127.0.0.1";
        config_.http_port = 0;  // the system picks one
        auto http = spawn_http_thread(config_, mailbox_.poster, measurement_, stale_after_, 1, {}, port_open_);
        auto serial = spawn_serial_thread(config_, mailbox_.poster, data_.sender, new_disabled_file_log(),
                                          measurement_, 2, port_open_);
        if (!http || !serial) return;
        http_ = std::move(*http);
        serial_ = std::move(*serial);
        bool connected = false;
        const auto give_up = Clock::now() + std::chrono::seconds(10);
        while ((port_ == 0 || !connected) && Clock::now() < give_up) {
            while (auto e = take_next_event(mailbox_.receiver)) {
                if (auto* l = e->event.get_if<WorkerEvent::HttpListening>()) port_ = l->bound_port;
                if (e->event.is<WorkerEvent::SerialConnected>()) connected = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!connected) port_ = 0;
    }
    ~Scale() {
        if (serial_) serial_->request_stop();
        if (http_) http_->request_stop();
        if (serial_) serial_->join();
        if (http_) http_->join();
    }
    bool ready() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    const testing::PtyPair& pty() const { return pty_; }
    void drain_packets() {
        while (data_.receiver.receiver.try_recv()) {
        }
    }

private:
    testing::PtyPair pty_;
    Config config_;
    EventMailbox mailbox_ = new_event_mailbox();
    SerialDataChannel data_ = new_packet_channel();
    SharedMeasurement measurement_ = std::make_shared<MeasurementMutex>();
    SharedFlag port_open_ = std::make_shared<std::atomic<bool>>(false);
    SharedStaleAfter stale_after_ = std::make_shared<std::atomic<std::uint64_t>>(5000);
    std::optional<WorkerHandle> http_;
    std::optional<WorkerHandle> serial_;
    std::uint16_t port_ = 0;
};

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

std::string telegram(long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "A%+07ld kg\r\n", value);
    return buf;
}

void BM_GetUnderTelegrams(benchmark::State& state) {
    Scale scale;
    if (!scale.ready()) {
        state.SkipWithError("scale did not start");
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    const int per_client = static_cast<int>(state.range(1));
    std::atomic<bool> done{false};
    std::thread indicator([&] {
        std::string batch;
        for (int i = 0; i < 10; ++i) batch += telegram(1234);
        auto next = Clock::now();
        while (!done) {
            if (!scale.pty().write_all(batch)) return;
            scale.drain_packets();
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    while (!get(scale.port(), "/").ends_with("\r\n\r\n1234") && Clock::now() < give_up) {
    }
    for (auto _ : state) {
        std::atomic<int> zeros{0}, unavailable{0}, lost{0};
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                static constexpr std::string_view kPaths[] = {"/", "/api/status", "/health"};
                for (int i = 0; i < per_client; ++i) {
                    const std::string_view path = kPaths[(i + c) % 3];
                    const std::string got = get(scale.port(), path);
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
    Scale scale;
    if (!scale.ready()) {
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
        scale.pty().write_all(telegram(value));
        while (!get(scale.port(), "/").ends_with(expected)) {
        }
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
