// The main road of one scale: a pty stands in for the COM port, the serial
// worker and the HTTP server run as in the program, and a client reads the
// weight and the status document over 127.0.0.1.
#include <gtest/gtest.h>

#include "file_log/file_log.hpp"
#include "http/server.hpp"
#include "http_test_support.hpp"
#include "pty_pair.hpp"
#include "worker_link/data_channel.hpp"
#include "serial/worker/serial_worker.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string get(std::uint16_t port, std::string_view path) {
    return testing::exchange(port, "GET " + std::string(path) + " HTTP/1.1\r\nHost: kantar\r\n\r\n")
        .bytes;
}

TEST(MainRoad, TelegramsToHttpFreshStaleDisconnected) {
    testing::PtyPair pty;
    Config config;
    config.port_name = pty.slave_path();
    config.delimiter = Delimiter::Lf;
    config.valid_prefixes = "A";
    config.value_start = 1;
    config.value_end = 8;
    config.max_frame_bytes = 32;
    config.read_timeout_ms = 100;
    config.encoding = Encoding::Utf8;
    config.auto_reconnect = false;
    config.stale_after_ms = 1000;
    config.http_host = "127.0.0.1";
    {
        auto probe = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
        ASSERT_TRUE(probe.has_value());
        config.http_port = local_endpoint(*probe)->port;
    }

    EventMailbox mailbox = new_event_mailbox();
    SerialDataChannel data = new_packet_channel();
    auto measurement = std::make_shared<MeasurementMutex>();
    auto port_open = std::make_shared<std::atomic<bool>>(false);
    auto stale_after = std::make_shared<std::atomic<std::uint64_t>>(config.stale_after_ms);

    auto http = spawn_http_thread(config, mailbox.poster, measurement, stale_after, 3, {}, port_open);
    ASSERT_TRUE(http.has_value()) << http.error();
    auto serial = spawn_serial_thread(config, mailbox.poster, data.sender, new_disabled_file_log(),
                                      measurement, 4, port_open);
    ASSERT_TRUE(serial.has_value()) << serial.error();

    std::uint16_t port = 0;
    bool connected = false;
    ASSERT_TRUE(testing::wait_until([&] {
        while (auto e = take_next_event(mailbox.receiver)) {
            if (auto* l = e->event.get_if<WorkerEvent::HttpListening>()) port = l->bound_port;
            if (e->event.is<WorkerEvent::SerialConnected>()) connected = true;
            EXPECT_FALSE(e->event.is<WorkerEvent::HttpError>());
        }
        return port != 0 && connected;
    })) << "listening on " << port << ", serial connected " << connected;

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
        [&] { return get(port, "/api/status").find("\"status\":\"disconnected\"") != std::string::npos; },
        15s));
    EXPECT_TRUE(get(port, "/").ends_with("\r\n\r\n0"));
    EXPECT_TRUE(get(port, "/health").starts_with("HTTP/1.1 503"));

    serial->request_stop();
    http->request_stop();
    EXPECT_FALSE(serial->join().has_value());
    EXPECT_FALSE(http->join().has_value());
}

}  // namespace
}  // namespace kantar
