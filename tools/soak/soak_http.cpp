// 32 clients (by default) asking one scale's HTTP server on 127.0.0.1 for
// "/", "/api/status" and "/health" in a loop for 10 minutes (by default),
// while a feeder keeps the value fresh. Prints requests served, errors, and
// the process's open descriptors, threads and resident memory at the start
// and the end. Fails when an answer was wrong or descriptors grew.
//   soak_http [clients] [seconds]
#include <atomic>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "soak_support.hpp"

using namespace kantar;
using namespace kantar::soak;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    // Both arguments go through atoi with no checks, so a non-numeric argument becomes 0.
    const int clients = argc > 1 ? std::atoi(argv[1]) : 32;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 600;
    ScaleServer server;
    server.set_value("+001234");
    // The short pause lets the server settle before the baseline figures are taken.
    std::this_thread::sleep_for(200ms);
    const ProcessFigures before = process_figures();
    std::printf("soak_http: %d clients, %d s, port %u\nstart: %s\n", clients, seconds, server.port(),
                describe(before).c_str());
    std::fflush(stdout);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> served{0}, errors{0}, busy_answers{0}, slowest_ms{0};
    std::mutex print_mutex;
    std::thread feeder([&] {
        long n = 0;
        while (!stop.load()) {
            // Cycles the value through 1000 to 1499, changing it every 100 ms, so clients keep
            // seeing fresh readings.
            server.set_value(std::to_string(1000 + (n++ % 500)));
            std::this_thread::sleep_for(100ms);
        }
    });
    const char* requests[] = {
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: soak\r\n\r\n",
        "GET /health HTTP/1.0\r\n\r\n",
    };
    std::vector<std::thread> pool;
    for (int c = 0; c < clients; ++c) {
        pool.emplace_back([&, c] {
            // Starting each client at its own index c spreads the clients over the three requests.
            // i % 3 == 0 is "/", whose body must be only digits; the other two requests must
            // contain "status":"fresh".
            for (auto i = static_cast<std::uint64_t>(c); !stop.load(); ++i) {
                const HttpAnswer a = http_exchange(server.port(), requests[i % 3], 4096, 0ms, 5s);
                const std::string_view b = a.bytes;
                const std::size_t body = b.find("\r\n\r\n");
                bool ok = a.connected && status_of(b) == 200 && body != std::string_view::npos;
                if (ok && i % 3 == 0) ok = b.substr(body + 4).find_first_not_of("0123456789") == std::string_view::npos;
                if (ok && i % 3 != 0) ok = b.find("\"status\":\"fresh\"") != std::string_view::npos;
                // The record was busy (the feeder held its lock): answered from an
                // empty record by design, so "0", or "unavailable" with 503 on /health.
                const bool busy = !ok && a.connected &&
                                  (b.find("\"status\":\"unavailable\"") != std::string_view::npos ||
                                   (i % 3 == 0 && body != std::string_view::npos && b.substr(body + 4) == "0"));
                // A busy-record answer is counted as served and tallied separately; it never
                // counts as an error.
                if (busy) {
                    busy_answers.fetch_add(1);
                    served.fetch_add(1);
                } else {
                    (ok ? served : errors).fetch_add(1);
                }
                // The check and the increment are separate atomic operations, so a few more than
                // five errors may be printed when threads race.
                if (!ok && !busy && errors.load() <= 5) {
                    std::lock_guard lock(print_mutex);
                    std::printf(
                        "  error: %s, %zu bytes after %lld ms: %.200s\n", a.connected ? "connected" : "no connection",
                        b.size(),
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(a.took).count()),
                        std::string(b).c_str());
                }
                const auto ms =
                    static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(a.took).count());
                // compare_exchange_weak reloads cur when it fails. The loop ends once ms is no
                // longer larger or the store succeeds, so slowest_ms only grows.
                for (auto cur = slowest_ms.load(); ms > cur && !slowest_ms.compare_exchange_weak(cur, ms);) {}
            }
        });
    }
    const auto start = Clock::now();
    for (int s = 1; s <= seconds; ++s) {
        // Sleeping until start + s rather than for one second keeps the report times from
        // drifting; a line is printed every 60 s and at the end.
        std::this_thread::sleep_until(start + std::chrono::seconds(s));
        if (s % 60 == 0 || s == seconds) {
            std::printf("  %4d s: %llu served (%llu from the busy record), %llu errors, %s\n", s,
                        static_cast<unsigned long long>(served.load()),
                        static_cast<unsigned long long>(busy_answers.load()),
                        static_cast<unsigned long long>(errors.load()), describe(process_figures()).c_str());
            std::fflush(stdout);
        }
    }
    stop.store(true);
    for (auto& t : pool) t.join();
    feeder.join();
    // Gives the server time to close the connections it still holds before the final figures are
    // read.
    std::this_thread::sleep_for(300ms);  // the server closes what it still holds
    const ProcessFigures after = process_figures();
    const bool stopped = server.stop();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("end:   %s\n", describe(after).c_str());
    std::printf(
        "requests served: %llu (%.0f per second; %llu of them answered from the busy record), "
        "errors: %llu, slowest answer: %llu ms, server stopped in time: %s\n",
        static_cast<unsigned long long>(served.load()), static_cast<double>(served.load()) / secs,
        static_cast<unsigned long long>(busy_answers.load()), static_cast<unsigned long long>(errors.load()),
        static_cast<unsigned long long>(slowest_ms.load()), stopped ? "yes" : "no");
    // Only descriptor growth fails the run; resident memory is printed but not checked.
    const bool fds_ok = after.open_fds <= before.open_fds;
    std::printf("open fds %zu -> %zu (%s), resident %zu -> %zu KiB\n", before.open_fds, after.open_fds,
                fds_ok ? "no growth" : "GREW", before.rss_kib, after.rss_kib);
    // A pass needs no errors, no descriptor growth and a server that stopped in time.
    return errors.load() == 0 && fds_ok && stopped ? 0 : 1;
}
