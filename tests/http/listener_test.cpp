// Binding with port fallback, and the "http" thread's events, on 127.0.0.1.
#include "http/listener.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "http/server.hpp"
#include "http_test_support.hpp"
#include "thread_cpu.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;

// A port that was free a moment ago (the system picked it).
std::uint16_t free_port() {
    auto l = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
    return l ? local_endpoint(*l)->port : 0;
}

// A port held by a listener of "another program" for the guard's lifetime.
struct HeldPort {
    Socket socket;
    std::uint16_t port = 0;
    HeldPort() {
        auto l = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
        if (!l) return;
        port = local_endpoint(*l)->port;
        socket = std::move(*l);
    }
};

const std::string kFull = " portları dolu veya diğer kantarlara ayrılmış. Başka bir port seçin.";

TEST(BindHttpListener, FreePreferredPortIsUsedAtOnce) {
    StopSignal stop{false};
    const std::uint16_t p = free_port();
    auto bound = bind_http_listener("127.0.0.1", p, 20, {}, stop);
    ASSERT_TRUE(bound.has_value()) << bound.error();
    EXPECT_EQ(bound->port, p);
    EXPECT_EQ(local_endpoint(bound->socket)->to_string(), "127.0.0.1:" + std::to_string(p));
}

TEST(BindHttpListener, ReservedPreferredPortIsNeverAttemptedNorWaitedFor) {
    StopSignal stop{false};
    HeldPort held;  // attempting it would wait a whole second for it
    ASSERT_NE(held.port, 0);
    const std::uint16_t reserved[] = {held.port};
    const auto start = std::chrono::steady_clock::now();
    auto bound = bind_http_listener("127.0.0.1", held.port, 20, reserved, stop);
    ASSERT_TRUE(bound.has_value()) << bound.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_GT(bound->port, held.port);
    EXPECT_LE(bound->port, held.port + 19);
}

TEST(BindHttpListener, NoCandidateLeftNamesTheRange) {
    StopSignal stop{false};
    std::vector<std::uint16_t> reserved;
    for (int p = 40000; p < 40020; ++p) reserved.push_back(static_cast<std::uint16_t>(p));
    auto r = bind_http_listener("  127.0.0.1\t", 40000, 20, reserved, stop);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "127.0.0.1 adresinde 40000–40019" + kFull);

    const std::uint16_t top[] = {65530, 65531, 65532, 65533, 65534, 65535};
    r = bind_http_listener("127.0.0.1", 65530, 20, top, stop);
    EXPECT_EQ(r.error(), "127.0.0.1 adresinde 65530–65535" + kFull);
    r = bind_http_listener("127.0.0.1", 65535, 20, top, stop);
    EXPECT_EQ(r.error(), "127.0.0.1 adresinde 65535–65535" + kFull);
    r = bind_http_listener("127.0.0.1", 65534, 0, top, stop);
    EXPECT_EQ(r.error(), "127.0.0.1 adresinde 65534–65534" + kFull);
    EXPECT_NE(r.error().find("\xE2\x80\x93"), std::string::npos) << "an en dash, U+2013";
}

TEST(BindHttpListener, OtherErrorEndsTheSearchAtThatPort) {
    // An IPv4-mapped address cannot be bound on an IPv6-only socket: a
    // failure that is not "address in use", on a loopback address.
    StopSignal stop{false};
    const std::uint16_t p = free_port();
    const auto start = std::chrono::steady_clock::now();
    auto r = bind_http_listener("::ffff:127.0.0.1", p, 20, {}, stop);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("::ffff:127.0.0.1:" + std::to_string(p) + " dinlenemedi: ")) << r.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

TEST(BindHttpListener, StopFlagCancels) {
    StopSignal stop{true};
    auto r = bind_http_listener("127.0.0.1", free_port(), 20, {}, stop);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "HTTP başlatma işlemi iptal edildi.");
}

// --- the "http" thread -------------------------------------------------------

struct Fleet {
    EventMailbox mailbox = new_event_mailbox();
    MeasurementHandles handles = testing::make_handles(true);

    std::expected<WorkerHandle, std::string> spawn(std::string host, std::uint16_t port,
                                                   std::vector<std::uint16_t> reserved = {},
                                                   std::uint64_t generation = 7) {
        Config c;
        c.http_host = std::move(host);
        c.http_port = port;
        return spawn_http_thread(c, mailbox.poster, handles.measurement, handles.stale_after, generation,
                                 std::move(reserved), handles.port_open);
    }
    std::optional<WorkerEvent> next_event(std::chrono::milliseconds timeout = 10s) {
        std::optional<WorkerEvent> got;
        testing::wait_until(
            [&] {
                auto e = take_next_event(mailbox.receiver);
                if (e) got = std::move(e->event);
                return got.has_value();
            },
            timeout);
        return got;
    }
};

TEST(HttpThread, ListensServesAndStops) {
    Fleet f;
    const std::uint16_t p = free_port();
    auto handle = f.spawn(" 127.0.0.1 ", p);
    ASSERT_TRUE(handle.has_value()) << handle.error();
    auto e = f.next_event();
    ASSERT_TRUE(e && e->is<WorkerEvent::HttpListening>());
    const auto& l = *e->get_if<WorkerEvent::HttpListening>();
    EXPECT_EQ(l.address, "127.0.0.1:" + std::to_string(p));
    EXPECT_EQ(l.generation, 7u);
    EXPECT_EQ(l.configured_port, p);
    EXPECT_EQ(l.bound_port, p);
    EXPECT_TRUE(testing::find_thread_id("http").has_value());

    testing::set_value(f.handles, "15");
    EXPECT_TRUE(testing::exchange(p, "GET / HTTP/1.0\r\n\r\n").bytes.ends_with("\r\n\r\n15"));

    handle->request_stop();
    EXPECT_TRUE(testing::wait_until([&] { return handle->is_finished(); }, 5s));
    EXPECT_FALSE(handle->join().has_value()) << "no panic";
    EXPECT_FALSE(take_next_event(f.mailbox.receiver).has_value()) << "a stop posts nothing";
    // The listener is closed: the port can be bound again.
    StopSignal stop{false};
    EXPECT_EQ(bind_http_listener("127.0.0.1", p, 0, {}, stop).value().port, p);
}

TEST(HttpThread, ReportsTheFallbackPort) {
    Fleet f;
    HeldPort held;
    auto handle = f.spawn("127.0.0.1", held.port, {held.port});
    ASSERT_TRUE(handle.has_value());
    auto e = f.next_event();
    ASSERT_TRUE(e && e->is<WorkerEvent::HttpListening>());
    const auto& l = *e->get_if<WorkerEvent::HttpListening>();
    EXPECT_EQ(l.configured_port, held.port);
    EXPECT_GT(l.bound_port, held.port);
    EXPECT_EQ(l.address, "127.0.0.1:" + std::to_string(l.bound_port));
    handle->request_stop();
    EXPECT_FALSE(handle->join().has_value());
}

TEST(HttpThread, BindFailureIsPosted) {
    Fleet f;
    const std::uint16_t top[] = {65535};
    auto handle = f.spawn("127.0.0.1", 65535, {top[0]}, 9);
    ASSERT_TRUE(handle.has_value());
    auto e = f.next_event();
    ASSERT_TRUE(e && e->is<WorkerEvent::HttpError>());
    EXPECT_EQ(e->get_if<WorkerEvent::HttpError>()->message,
              "HTTP başlatılamadı: 127.0.0.1 adresinde 65535–65535" + kFull);
    EXPECT_EQ(e->get_if<WorkerEvent::HttpError>()->generation, 9u);
    EXPECT_TRUE(testing::wait_until([&] { return handle->is_finished(); }, 5s));
    EXPECT_FALSE(handle->join().has_value());
}

TEST(HttpThread, StopDuringThePreferredPortWaitPostsNothing) {
    Fleet f;
    HeldPort held;
    auto handle = f.spawn("127.0.0.1", held.port);
    ASSERT_TRUE(handle.has_value());
    std::this_thread::sleep_for(100ms);  // well inside the one-second wait
    handle->request_stop();
    EXPECT_TRUE(testing::wait_until([&] { return handle->is_finished(); }, 5s));
    EXPECT_FALSE(handle->join().has_value());
    EXPECT_FALSE(take_next_event(f.mailbox.receiver).has_value());
}

}  // namespace
}  // namespace kantar
