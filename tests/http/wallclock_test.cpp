// Behaviour that lives on real deadlines: the 2-second connection deadline,
// the one-second wait for the preferred port, the self-test's time-out, the
// idle cost of the server's wait and how fast a stop wakes it.
#include <gtest/gtest.h>

#include <thread>

#include "http/listener.hpp"
#include "http/probe.hpp"
#include "http_test_support.hpp"
#include "small_window.hpp"
#include "thread_cpu.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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

TEST(ConnectionDeadline, SilentAndIncompleteClientsAreClosedAfterTwoSecondsWithoutAnAnswer) {
    testing::LoopbackServer server(testing::make_handles(true));
    Socket silent = testing::connect_loopback(server.port());
    Socket partial = testing::connect_loopback(server.port());
    ASSERT_TRUE(silent.valid() && partial.valid());
    const auto start = Clock::now();
    ASSERT_TRUE(send_all(partial, "GET / HTTP/1.1\r\nHost: a\r\n").has_value());
    for (const Socket* s : {&silent, &partial}) {
        const auto got = testing::read_until_close(*s, 15s);
        EXPECT_TRUE(got.closed);
        EXPECT_TRUE(got.bytes.empty()) << got.bytes;
    }
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 10s);
    // A head that completes just inside the deadline is still answered.
    Socket late = testing::connect_loopback(server.port());
    ASSERT_TRUE(send_all(late, "GET / HTTP/1.0\r\n").has_value());
    std::this_thread::sleep_for(1000ms);  // half the deadline, with room for a loaded machine
    ASSERT_TRUE(send_all(late, "\r\n").has_value());
    EXPECT_TRUE(testing::read_until_close(late, 10s).bytes.starts_with("HTTP/1.0 200 OK"));
}

TEST(PreferredPort, HeldThroughTheSecondFallsBackToTheNextCandidate) {
    HeldPort held;
    ASSERT_NE(held.port, 0);
    StopSignal stop{false};
    const auto start = Clock::now();
    auto bound = bind_http_listener("127.0.0.1", held.port, 20, {}, stop);
    const auto waited = Clock::now() - start;
    ASSERT_TRUE(bound.has_value()) << bound.error();
    EXPECT_GT(bound->port, held.port);
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 5s);
}

TEST(PreferredPort, FreedWithinTheSecondIsTaken) {
    HeldPort held;
    ASSERT_NE(held.port, 0);
    StopSignal stop{false};
    std::thread release([&] {
        std::this_thread::sleep_for(300ms);
        held.socket.close();
    });
    const auto start = Clock::now();
    auto bound = bind_http_listener("127.0.0.1", held.port, 20, {}, stop);
    const auto waited = Clock::now() - start;
    release.join();
    ASSERT_TRUE(bound.has_value()) << bound.error();
    EXPECT_EQ(bound->port, held.port);
    EXPECT_GE(waited, 300ms);
}

TEST(PreferredPort, StopDuringTheWaitCancelsQuickly) {
    HeldPort held;
    StopSignal stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.store(true);
    });
    const auto start = Clock::now();
    auto bound = bind_http_listener("127.0.0.1", held.port, 20, {}, stop);
    const auto waited = Clock::now() - start;
    stopper.join();
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(bound.error(), "HTTP başlatma işlemi iptal edildi.");
    EXPECT_LT(waited, 900ms);
}

TEST(ProbeTimeout, ServerThatNeverAnswers) {
    HeldPort silent;  // the system completes the connection; nobody ever answers
    const auto start = Clock::now();
    const auto outcome = run_http_probe({"127.0.0.1", silent.port});
    const auto waited = Clock::now() - start;
    EXPECT_EQ(outcome, (ProbeOutcome{false, "HTTP yanıtı zaman aşımına uğradı."}));
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 10s);
}

// Connections whose answer does not fit into the socket buffers (a record
// value of 8 MB, clients with a tiny window that never read) stay writing
// until their deadline, with unread bytes after their head: watched for input
// they would wake every wait at once.
TEST(IdleCost, WritingConnectionsWithUnreadInputAreNotWatchedForInput) {
    auto handles = testing::make_handles(true);
    testing::set_value(handles, std::string(8 << 20, '0'));
    testing::LoopbackServer server(handles);
    std::optional<int> tid;
    ASSERT_TRUE(testing::wait_until([&] { return (tid = testing::find_thread_id("http")).has_value(); }));
    std::vector<Socket> clients;
    const std::string junk(60000, 'b');  // never looked at: only one request is read
    for (int i = 0; i < 2; ++i) {
        clients.push_back(testing::connect_loopback_small_window(server.port()));
        ASSERT_TRUE(clients.back().valid());
        ASSERT_TRUE(send_all(clients.back(), "GET /api/status HTTP/1.1\r\nHost: a\r\n\r\n" + junk).has_value());
    }
    // Every answer has begun: each connection now writes.
    for (const Socket& c : clients) {
        const PollEntry e{&c, true, false};
        wait_ready({&e, 1}, 5000ms);
    }
    const auto before = testing::thread_cpu_seconds(*tid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(1s);  // the measured interval itself, inside the 2-second deadline
    const auto after = testing::thread_cpu_seconds(*tid);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(before && after);
    EXPECT_LT(*after - *before, 0.1 * wall) << "cpu " << (*after - *before) << " s of " << wall;
}

// An idle server sleeps until something happens: no fixed wake-up between passes.
TEST(IdleCost, AnIdleServerMakesAtMostAFewContextSwitchesASecond) {
    testing::LoopbackServer server(testing::make_handles(true));
    std::optional<int> tid;
    ASSERT_TRUE(testing::wait_until([&] { return (tid = testing::find_thread_id("http")).has_value(); }));
    // One answered request first, so the loop has run its passes.
    EXPECT_TRUE(testing::exchange(server.port(), "GET / HTTP/1.0\r\n\r\n").bytes.starts_with("HTTP/1.0 200"));
    const auto before = testing::thread_context_switches(*tid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(2s);  // the measured interval itself
    const auto after = testing::thread_context_switches(*tid);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(before && after);
    EXPECT_LE(*after - *before, 10) << "context switches in " << wall << " s";
}

// Right after answering, the loop looks for the next client without sleeping
// for a moment; once the clients are gone it sleeps again.
TEST(IdleCost, AfterABurstOfClientsTheServerSleepsAgain) {
    testing::LoopbackServer server(testing::make_handles(true));
    std::optional<int> tid;
    ASSERT_TRUE(testing::wait_until([&] { return (tid = testing::find_thread_id("http")).has_value(); }));
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(testing::exchange(server.port(), "GET / HTTP/1.0\r\n\r\n").bytes.starts_with("HTTP/1.0 200"));
    }
    const auto before = testing::thread_cpu_seconds(*tid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(1s);  // the measured interval itself
    const auto after = testing::thread_cpu_seconds(*tid);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(before && after);
    EXPECT_LT(*after - *before, 0.1 * wall) << "cpu " << (*after - *before) << " s of " << wall;
}

// A stop wakes the wait at once, also while a connection's deadline is far away.
TEST(StopWakeUp, AStopEndsAnIdleServerAtOnce) {
    for (const bool with_silent_client : {false, true}) {
        testing::LoopbackServer server(testing::make_handles(true));
        Socket silent;
        if (with_silent_client) {
            silent = testing::connect_loopback(server.port());
            ASSERT_TRUE(silent.valid());
        }
        // Let the loop settle into its wait.
        EXPECT_TRUE(testing::exchange(server.port(), "GET / HTTP/1.0\r\n\r\n").bytes.starts_with("HTTP/1.0 200"));
        std::this_thread::sleep_for(100ms);
        const auto start = Clock::now();
        EXPECT_TRUE(server.stop().has_value());
        EXPECT_LT(Clock::now() - start, 500ms) << "with a silent client: " << with_silent_client;
    }
}

}  // namespace
}  // namespace kantar
