// Load on one scale's HTTP server over 127.0.0.1: N clients at once, each
// doing one request per connection in a row, as client software does.
// Reports requests per second, median and 99th-percentile latency, and the
// requests that got no complete answer ("lost", which must stay 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "common/worker_thread.hpp"
#include "http/accept_loop.hpp"
#include "http/socket.hpp"

namespace kantar {
namespace {

using Clock = std::chrono::steady_clock;

class BenchServer {
public:
    BenchServer() {
        handles_.port_open = std::make_shared<std::atomic<bool>>(true);
        handles_.stale_after = std::make_shared<std::atomic<std::uint64_t>>(5000);
        handles_.measurement = std::make_shared<MeasurementMutex>();
        {
            auto g = handles_.measurement->lock();
            g->connected = true;
            g->value = "+001234.5";
            g->last_valid_at = MonoClock::now() + std::chrono::hours(1);  // fresh throughout
            g->valid_packets = 1;
        }
        // Port 0 lets the system pick a free port; the port actually bound is read back on the
        // next line, and port() returns it to the clients.
        auto l = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
        port_ = local_endpoint(*l)->port;
        auto t = WorkerThread::spawn("http", [this, s = std::make_shared<Socket>(std::move(*l))] {
            (void)http_accept_loop(std::move(*s), stop_, handles_);
        });
        thread_ = std::move(*t);
    }
    // Setting stop_ before the join is what lets the accept loop return; without it the join would
    // wait for ever.
    ~BenchServer() {
        stop_.store(true);
        if (auto panic = thread_.join()) std::fprintf(stderr, "http thread panicked: %s\n", panic->c_str());
    }
    std::uint16_t port() const { return port_; }

private:
    MeasurementHandles handles_;
    StopSignal stop_{false};
    std::uint16_t port_ = 0;
    WorkerThread thread_;
};

// One request on a new connection; false when no complete answer came.
bool one_request(std::uint16_t port, std::string_view request, std::string_view expect_start) {
    auto s = connect_with_timeout(IpEndpoint::v4(127, 0, 0, 1, port), std::chrono::seconds(5));
    if (!s) return false;
    (void)set_read_timeout(*s, std::chrono::seconds(5));
    if (!send_all(*s, request)) return false;
    std::string got;
    char buf[2048];
    for (;;) {
        const IoResult r = receive_some(*s, buf);
        if (r.kind == IoKind::Interrupted) continue;
        if (r.kind != IoKind::Done) return false;
        if (r.count == 0) break;
        got.append(buf, r.count);
    }
    return got.starts_with(expect_start);
}

void run_load(benchmark::State& state, std::string_view request, std::string_view expect) {
    // Being static, the server is built on the first call, its port is shared by every later run,
    // and it is torn down only at program exit.
    static BenchServer server;  // one server for every run, as in the program
    const int clients = static_cast<int>(state.range(0));
    // Keeps the total near 4000 requests per run: 1 client does 4000, 8 do 500 each, 32 do 125
    // each.
    const int per_client = 4000 / clients;
    for (auto _ : state) {
        std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
        std::atomic<int> lost{0};
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            // Each thread writes only its own latencies slot, so the vectors need no lock.
            // Reserving before signalling ready keeps allocation out of the timed part.
            threads.emplace_back([&, c] {
                latencies[static_cast<std::size_t>(c)].reserve(static_cast<std::size_t>(per_client));
                ++ready;
                while (!go) std::this_thread::yield();
                for (int i = 0; i < per_client; ++i) {
                    const auto start = Clock::now();
                    if (!one_request(server.port(), request, expect)) ++lost;
                    latencies[static_cast<std::size_t>(c)].push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
            });
        }
        while (ready < clients) std::this_thread::yield();
        // The clock starts only after every thread has been created and is spinning on go, so
        // thread start-up is not in the measured wall time.
        const auto start = Clock::now();
        go = true;
        for (auto& t : threads) t.join();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(wall);

        std::vector<double> all;
        for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        // Picks a sorted sample by index, truncating q·(n−1): with 4000 samples, 0.99 gives index
        // 3958. Lost requests still add a latency, so they are counted here too.
        const auto at = [&](double q) {
            return all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))];
        };
        // Divides every attempt, lost ones included, by the wall time of the whole batch.
        state.counters["req_per_s"] = static_cast<double>(all.size()) / wall;
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        state.counters["lost"] = lost.load();
    }
}

void BM_GetWeight(benchmark::State& state) {
    run_load(state, "GET / HTTP/1.1\r\nHost: kantar\r\n\r\n", "HTTP/1.1 200 OK\r\n");
}
void BM_GetStatus(benchmark::State& state) {
    run_load(state, "GET /api/status HTTP/1.1\r\nHost: kantar\r\n\r\n", "HTTP/1.1 200 OK\r\n");
}

// One iteration per client count, timed by the SetIterationTime call in run_load.
BENCHMARK(BM_GetWeight)->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetStatus)->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kantar
