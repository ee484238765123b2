/*
 * Runs one device-loss case against a live scale: a pty stands in for the COM port, and the serial
 * worker and HTTP server serve the weight. A first telegram must reach "/" before the window run
 * starts. During the failure callback a second telegram must reach "/" as well, which shows the
 * data path still works while no renderer can draw. The shared checks then judge the run, and the
 * scale's workers must stop without panicking.
 */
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

void check_device_loss(const WindowRun& run, const WindowOptions& options, const DeviceLossCase& c,
                       const std::string& lost_text) {
    Config config = telegram_settings("");
    config.auto_reconnect = false;
    // A 60 s staleness limit keeps the first weight fresh for the whole run.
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

    expect_device_loss_outcome(r, feed, c, lost_text, fed_while_failing);
    // When every rebuild fails, no screenshot may exist after the loss.
    if (c.failed_rebuilds >= kRendererRebuildAttempts) {
        EXPECT_FALSE(r.after);
    }
    EXPECT_TRUE(scale.stop()) << "a worker panicked";
}

}  // namespace kantar::testing
