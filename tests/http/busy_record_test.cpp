// A fresh weight under load: while a pty streams one fixed value at 10,000
// telegrams a second and a window thread keeps peeking at the record, four
// clients ask 50,000 times each. The record is held for moments all the time;
// not one answer may read as "no weight".
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "http_test_support.hpp"
#include "support/live_scale.hpp"
#include "support/loopback_port.hpp"
#include "support/telegram.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Tally {
    int zeros = 0;        // "/" answered "0"
    int unavailable = 0;  // a JSON route answered "unavailable"
    int other = 0;        // anything else that is not the fresh answer
    std::string example;
};

TEST(BusyRecord, FreshWeightNeverReadsAsZeroUnderTelegramsAndWindowReads) {
    Config config = testing::telegram_settings("");
    config.auto_reconnect = false;
    config.http_host = "127.0.0.1";
    config.http_port = testing::free_loopback_port();
    ASSERT_NE(config.http_port, 0);
    testing::LiveScale scale(config);
    testing::PtyPair& pty = scale.pty;
    const SharedMeasurement& measurement = scale.measurement;
    auto started = scale.start(1, 2);
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(scale.wait_ready());
    const std::uint16_t port = scale.port;

    std::atomic<bool> done{false};
    // 10 telegrams every millisecond; the packet channel is drained as the GUI would.
    std::thread indicator([&] {
        std::string batch;
        for (int i = 0; i < 10; ++i) batch += "A+001234 kg\r\n";
        auto next = Clock::now();
        while (!done) {
            if (!pty.write_all(batch)) return;
            scale.drain_packets();
            next += 1ms;
            std::this_thread::sleep_until(next);
        }
    });
    ASSERT_TRUE(testing::wait_until(
        [&] { return testing::exchange(port, "GET / HTTP/1.0\r\n\r\n").bytes.ends_with("\r\n\r\n1234"); }));
    // The window's reads: one try-lock and a copy, over and over.
    std::thread window([&] {
        while (!done) {
            if (auto g = measurement->try_lock()) {
                const MeasurementState copy = **g;
                (void)copy;
            }
            std::this_thread::sleep_for(200us);
        }
    });

    constexpr int kClients = 4;
    constexpr int kRequestsEach = 50000;
    std::vector<Tally> tallies(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            Tally& t = tallies[static_cast<std::size_t>(c)];
            static constexpr std::string_view kPaths[] = {"/", "/api/status", "/health"};
            for (int i = 0; i < kRequestsEach; ++i) {
                const std::string_view path = kPaths[(i + c) % 3];
                const std::string got = testing::exchange(port, "GET " + std::string(path) + " HTTP/1.0\r\n\r\n").bytes;
                bool ok = false;
                if (path == "/") {
                    ok = got.starts_with("HTTP/1.0 200 OK\r\n") && got.ends_with("\r\n\r\n1234");
                    if (got.ends_with("\r\n\r\n0")) ++t.zeros;
                } else {
                    ok = got.starts_with("HTTP/1.0 200 OK\r\n") &&
                         got.find(
                             "\"status\":\"fresh\",\"connected\":true,\"fresh\":true,"
                             "\"value\":\"+001234\",\"integer_value\":\"1234\"") != std::string::npos;
                    if (got.find("\"status\":\"unavailable\"") != std::string::npos) ++t.unavailable;
                }
                if (!ok) {
                    ++t.other;
                    if (t.example.empty()) t.example = got;
                }
            }
        });
    }
    for (auto& t : clients) t.join();
    done = true;
    window.join();
    indicator.join();

    Tally sum;
    for (const Tally& t : tallies) {
        sum.zeros += t.zeros;
        sum.unavailable += t.unavailable;
        sum.other += t.other;
        if (sum.example.empty()) sum.example = t.example;
    }
    EXPECT_EQ(sum.zeros, 0);
    EXPECT_EQ(sum.unavailable, 0);
    EXPECT_EQ(sum.other, 0) << "e.g. " << sum.example;

    EXPECT_TRUE(scale.stop()) << "a worker panicked";
}

}  // namespace
}  // namespace kantar
