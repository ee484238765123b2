// The main road of one scale: a pty stands in for the COM port, the serial
// worker and the HTTP server run as in the program, and a client reads the
// weight and the status document over 127.0.0.1.
#include <gtest/gtest.h>

#include "http_test_support.hpp"
#include "support/live_scale.hpp"
#include "support/loopback_port.hpp"
#include "support/telegram.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string get(std::uint16_t port, std::string_view path) {
    return testing::exchange(port, "GET " + std::string(path) + " HTTP/1.1\r\nHost: kantar\r\n\r\n").bytes;
}

TEST(MainRoad, TelegramsToHttpFreshStaleDisconnected) {
    Config config = testing::telegram_settings("");
    config.auto_reconnect = false;
    config.stale_after_ms = 1000;
    config.http_host = "127.0.0.1";
    config.http_port = testing::free_loopback_port();
    ASSERT_NE(config.http_port, 0);
    testing::LiveScale scale(config);
    testing::PtyPair& pty = scale.pty;

    auto started = scale.start(3, 4);
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(scale.wait_ready([](const WorkerEvent& e) { EXPECT_FALSE(e.is<WorkerEvent::HttpError>()); }))
        << "listening on " << scale.port << ", serial connected " << scale.connected;
    const std::uint16_t port = scale.port;

    // Before any telegram: connected, waiting, and "/" answers 0.
    EXPECT_TRUE(get(port, "/").ends_with("\r\n\r\n0"));
    EXPECT_NE(get(port, "/api/status").find("\"status\":\"waiting\""), std::string::npos);

    ASSERT_TRUE(pty.write_all("A+001234 kg\r\n"));
    ASSERT_TRUE(testing::wait_until([&] { return get(port, "/").ends_with("\r\n\r\n1234"); }));
    ASSERT_TRUE(pty.write_all("A-000042 kg\r\n"));
    Clock::time_point last_write = Clock::now();
    ASSERT_TRUE(testing::wait_until([&] { return get(port, "/").ends_with("\r\n\r\n-42"); }));
    const auto status = get(port, "/api/status");
    EXPECT_TRUE(status.starts_with("HTTP/1.1 200 OK\r\n")) << status;
    EXPECT_NE(status.find("\"status\":\"fresh\",\"connected\":true,\"fresh\":true,"
                          "\"value\":\"-000042\",\"integer_value\":\"-42\""),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("\"valid_packets\":2,"), std::string::npos) << status;
    EXPECT_TRUE(get(port, "/health").starts_with("HTTP/1.1 200 OK\r\n"));

    // No data for longer than the stale time: "/" falls back to 0.
    ASSERT_TRUE(testing::wait_until([&] { return get(port, "/").ends_with("\r\n\r\n0"); }, 15s));
    EXPECT_GE(Clock::now() - last_write, 1000ms);
    const auto health = get(port, "/health");
    EXPECT_TRUE(health.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << health;
    EXPECT_NE(health.find("\"status\":\"stale\""), std::string::npos) << health;

    // Unplugged: the master closes, the worker sees the hang-up.
    pty.close_master();
    ASSERT_TRUE(testing::wait_until(
        [&] { return get(port, "/api/status").find("\"status\":\"disconnected\"") != std::string::npos; }, 15s));
    EXPECT_TRUE(get(port, "/").ends_with("\r\n\r\n0"));
    EXPECT_TRUE(get(port, "/health").starts_with("HTTP/1.1 503"));

    EXPECT_TRUE(scale.stop()) << "a worker panicked";
}

}  // namespace
}  // namespace kantar
