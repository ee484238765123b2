#include "support/device_loss_linux.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "http/http_test_support.hpp"
#include "support/live_scale.hpp"
#include "support/loopback_port.hpp"
#include "support/telegram.hpp"
#include "support/wait_until.hpp"

namespace kantar::testing {

using namespace std::chrono_literals;

namespace {

std::string body_of_get(std::uint16_t port) {
    const std::string got = exchange(port, "GET / HTTP/1.1\r\nHost: kantar\r\n\r\n", 5s).bytes;
    const auto at = got.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : got.substr(at + 4);
}

}  // namespace

void check_device_loss(const WindowRun& run, const WindowOptions& options, const DeviceLossCase& c,
                       const std::string& lost_text) {
    Config config = telegram_settings("");
    config.auto_reconnect = false;
    config.stale_after_ms = 60000;
    config.http_host = "127.0.0.1";
    config.http_port = free_loopback_port();
    ASSERT_NE(config.http_port, 0);
    LiveScale scale(config);
    auto started = scale.start(1, 1);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(scale.wait_ready()) << "listening on " << scale.port << ", connected " << scale.connected;
    ASSERT_TRUE(scale.pty.write_all(telegram(1234)));
    ASSERT_TRUE(wait_until([&] { return body_of_get(scale.port) == "1234"; }));

    FeedWatch feed(scale.port);
    bool fed_while_failing = false;
    DeviceLossRun r = run_device_loss(run, options, c.failed_rebuilds, feed, [&] {
        // Where the failure box waits: a new weight still reaches "/".
        scale.drain_packets();
        fed_while_failing =
            scale.pty.write_all(telegram(4321)) && wait_until([&] { return body_of_get(scale.port) == "4321"; }, 20s);
    });
    feed.stop();
    scale.drain_packets();

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(feed.failed(), 0u) << "GET / went unanswered: " << feed.first_failure();
    EXPECT_GT(feed.answered(), 0u);
    ASSERT_FALSE(r.attempts.empty()) << "no rebuild was tried";
    EXPECT_NE(r.attempts.front().lost.find(lost_text), std::string::npos) << r.attempts.front().lost;
    ASSERT_TRUE(r.before);
    const int failures = std::min(c.failed_rebuilds, kRendererRebuildAttempts);
    for (int i = 0; i < static_cast<int>(r.attempts.size()); ++i) {
        EXPECT_EQ(r.attempts[static_cast<std::size_t>(i)].attempt, i + 1);
        EXPECT_EQ(r.attempts[static_cast<std::size_t>(i)].error.has_value(), i < failures) << "attempt " << i + 1;
    }
    if (c.failed_rebuilds > 0) {
        // The frames and the feed went on while no renderer could draw.
        EXPECT_GT(r.updates_while_down, 0u);
        EXPECT_GT(r.answers_while_down, 0u);
    }

    if (c.failed_rebuilds < kRendererRebuildAttempts) {
        ASSERT_TRUE(r.result) << r.result.error();
        EXPECT_EQ(r.attempts.size(), static_cast<std::size_t>(c.failed_rebuilds) + 1);
        EXPECT_EQ(r.order, std::vector<std::string>{"destroy"});
        // Drawn again: more frames presented, the same picture with the
        // fonts and the brand texture made anew.
        EXPECT_GE(r.presented_at_end, r.presented_at_rebuild + 3);
        ASSERT_TRUE(r.after) << "no screenshot after the rebuild";
        EXPECT_TRUE(same_top_left(*r.before, *r.after, 160, 96)) << "the window draws differently after the rebuild";
    } else {
        ASSERT_FALSE(r.result);
        EXPECT_NE(r.result.error().find(lost_text), std::string::npos) << r.result.error();
        EXPECT_NE(r.result.error().find("; görüntüleyici 3 kez yeniden kurulamadı: "), std::string::npos)
            << r.result.error();
        EXPECT_EQ(r.attempts.size(), static_cast<std::size_t>(kRendererRebuildAttempts));
        EXPECT_EQ(r.order, (std::vector<std::string>{"failed", "destroy"}));
        EXPECT_TRUE(fed_while_failing) << "the scale stopped serving before the failure was answered";
        EXPECT_FALSE(r.after);
    }
    EXPECT_TRUE(scale.stop()) << "a worker panicked";
}

}  // namespace kantar::testing
