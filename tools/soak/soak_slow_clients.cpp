// Slow clients against one scale's HTTP server: each sends its request one
// byte a second and must be closed at its 2-second deadline, while a normal
// client keeps asking and must be served all along. Prints how long the slow
// connections lived and the normal client's figures.
//   soak_slow_clients [slow clients] [rounds]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "soak_support.hpp"

using namespace kantar;
using namespace kantar::soak;
using namespace std::chrono_literals;

// Runs rounds of concurrent slow clients against a ScaleServer holding the value 42, while one
// background thread keeps sending ordinary requests, then checks the results and exits 0 on OK or
// 1 on FAILED. Each round starts every slow client on its own thread and joins them all before the
// next round, so at most `slow` slow connections are open at once. The slow threads share `lived`
// and two counters under one mutex, and the normal thread reports through atomics until `stop` is
// set after the last round. Process figures taken before and after check that open descriptors did
// not grow.
int main(int argc, char** argv) {
    const int slow = argc > 1 ? std::atoi(argv[1]) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    ScaleServer server;
    server.set_value("42");
    const ProcessFigures before = process_figures();
    std::printf("soak_slow_clients: %d slow clients x %d rounds, port %u\nstart: %s\n", slow, rounds, server.port(),
                describe(before).c_str());

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> served{0}, errors{0}, slowest_ms{0};
    std::thread normal([&] {
        while (!stop.load()) {
            // A piece of 4096 bytes covers the whole request, so it goes out in one send with no
            // gap, and the 5 s limit bounds the read.
            const HttpAnswer a = http_exchange(server.port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n", 4096, 0ms, 5s);
            (a.connected && status_of(a.bytes) == 200 ? served : errors).fetch_add(1);
            const auto ms =
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(a.took).count());
            if (ms > slowest_ms.load()) slowest_ms.store(ms);
            std::this_thread::sleep_for(20ms);
        }
    });

    std::mutex m;
    std::vector<double> lived;
    std::uint64_t answered_slow = 0, not_closed = 0;
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::thread> pool;
        for (int c = 0; c < slow; ++c) {
            pool.emplace_back([&] {
                // 30 bytes at one a second: far longer than the deadline.
                const HttpAnswer a = http_exchange(server.port(), "GET / HTTP/1.1\r\nHost: slow\r\n\r\n", 1, 1s, 10s);
                std::lock_guard lock(m);
                lived.push_back(std::chrono::duration<double>(a.took).count());
                // Any byte from the server counts as an answer, even an error status, and the
                // final check expects none.
                if (!a.bytes.empty()) ++answered_slow;
                // A life of 9 s or more means the server let the connection run on toward the
                // client's 10 s limit instead of closing it.
                if (a.took >= 9s) ++not_closed;
            });
        }
        for (auto& t : pool) t.join();
    }
    stop.store(true);
    normal.join();
    // Pauses before taking the after-figures, so that closes the server thread is still carrying
    // out do not count against the open_fds check.
    std::this_thread::sleep_for(300ms);
    const ProcessFigures after = process_figures();
    const bool stopped = server.stop();

    std::sort(lived.begin(), lived.end());
    // With no slow connections, for instance when the count is 0 or text that atoi reads as 0,
    // both ends are 0. A client that failed to connect also records 0 s, and either case fails the
    // shortest >= 1.9 check.
    const double shortest = lived.empty() ? 0 : lived.front(), longest = lived.empty() ? 0 : lived.back();
    std::printf("slow connections: %zu, closed after %.2f .. %.2f s, answered: %llu, not closed: %llu\n", lived.size(),
                shortest, longest, static_cast<unsigned long long>(answered_slow),
                static_cast<unsigned long long>(not_closed));
    std::printf("normal client meanwhile: %llu served, %llu errors, slowest %llu ms\n",
                static_cast<unsigned long long>(served.load()), static_cast<unsigned long long>(errors.load()),
                static_cast<unsigned long long>(slowest_ms.load()));
    std::printf("end:   %s; server stopped in time: %s\n", describe(after).c_str(), stopped ? "yes" : "no");
    // The 1.9 to 3.5 s window brackets the 2 s deadline on both sides.
    const bool ok = shortest >= 1.9 && longest < 3.5 && answered_slow == 0 && not_closed == 0 && errors.load() == 0 &&
                    served.load() > 0 && after.open_fds <= before.open_fds && stopped;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
