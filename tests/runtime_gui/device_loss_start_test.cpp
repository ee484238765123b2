// The window's start when its graphics device is lost mid-run, in process on
// a private Xvfb: every rebuild attempt gets its startup.log line, and when
// every attempt failed the failure box shows while the scale's serial worker
// and HTTP server still serve; they stop only once the box is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "app/frame/frame.hpp"
#include "app/ui/theme.hpp"
#include "app_fleet/process_linux.hpp"
#include "http/http_test_support.hpp"
#include "runtime/gui_launch.hpp"
#include "runtime/message_box.hpp"
#include "runtime/renderer_run.hpp"
#include "support/live_scale.hpp"
#include "support/loopback_port.hpp"
#include "support/telegram.hpp"
#include "support/wait_until.hpp"
#include "support/window_rig.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

const std::string kLost = "OpenGL görüntüleyicisi çalışırken durdu: bağlam kayboldu";
const std::string kCannotMake = "OpenGL penceresi açılamadı: OpenGL 3 arka ucu başlatılamadı";

// Sends a bare GET for "/" and returns what follows the blank line that ends the headers. When no
// such separator arrives within 5 s, as when the server has stopped, the result is an empty
// string, and the check after the box is closed relies on that.
std::string body_of_get(std::uint16_t port) {
    const std::string got = testing::exchange(port, "GET / HTTP/1.1\r\nHost: kantar\r\n\r\n", 5s).bytes;
    const auto at = got.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : got.substr(at + 4);
}

// Each test starts a live scale on a pseudo-terminal with its HTTP server on a free loopback port,
// then runs the real window start in process with a device loss injected.
class DeviceLossStart : public testing::WindowTest {
protected:
    void SetUp() override {
        testing::WindowTest::SetUp();
        Config config = testing::telegram_settings("");
        // Without automatic reconnecting, the serial worker keeps its one port for the whole test.
        config.auto_reconnect = false;
        config.stale_after_ms = 60000;
        config.http_host = "127.0.0.1";
        config.http_port = testing::free_loopback_port();
        // A port of 0 means no free loopback port was found.
        ASSERT_NE(config.http_port, 0);
        scale_ = std::make_unique<testing::LiveScale>(config);
        auto started = scale_->start(1, 1);
        ASSERT_TRUE(started) << started.error();
        ASSERT_TRUE(scale_->wait_ready());
        port_ = scale_->port;
        ASSERT_TRUE(scale_->pty.write_all(testing::telegram(1234)));
        // The weight 1234 reaching "/" proves that the serial worker and the HTTP server are both
        // serving before the window opens.
        ASSERT_TRUE(wait_until([&] { return body_of_get(port_) == "1234"; }));
    }

    // startup.log's messages without their time stamps.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        const std::string text = testing::read_file(home.settings_dir() / "startup.log");
        std::size_t start = 0;
        // Only lines ended by '\n' are taken, so a last line still being written is left out.
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            const std::string line = text.substr(start, nl - start);
            const auto mark = line.find("] v1.3.6 ");
            // The marker "] v1.3.6 " is 9 characters long, so mark + 9 is where the message
            // starts. A line without the marker is kept whole.
            out.push_back(mark == std::string::npos ? line : line.substr(mark + 9));
        }
        return out;
    }

    // The normal start's window run on OpenGL, with the scale stopped by the
    // destroy hook as the fleet's shutdown stops its workers; the device is
    // lost after two presents and the rebuild fails `failed_rebuilds` times.
    int start_window(int failed_rebuilds) {
        WindowOptions options = small_window();
        options.title = "kantar-aygit-kaybi";
        options.frame_interval = 20ms;
        FrameHooks hooks;
        hooks.create = [](FrameSetup& setup) {
            ThemeOptions theme;
            theme.texture_loader = setup.textures;
            apply_theme(setup.context, theme);
        };
        bool injected = false;
        std::uint64_t presented_at_rebuild = 0;
        hooks.update = [&](Frame& frame) {
            // Asking for a repaint every 5 ms keeps frames coming, so presented_frames() keeps
            // rising while the device is lost and rebuilt.
            frame.request_repaint_after(5ms);
            // The 3000-frame cap ends the run even if the rebuild never succeeds.
            if (frame.number() > 3000) frame.close();  // bounded
            if (!frame.visible()) return;
            ImGui::Begin("kayip");
            ImGui::Text("%llu", static_cast<unsigned long long>(frame.number()));
            ImGui::End();
            // The loss is injected only once, after two frames have been presented.
            // failed_rebuilds sets how many rebuild attempts fail afterwards.
            if (!injected && frame.presented_frames() >= 2) {
                inject_device_loss(1, failed_rebuilds);
                injected = true;
            }
            // The first frame after a successful rebuild records the present count. A value of 0
            // means the count is not yet recorded.
            if (rebuilt_ && presented_at_rebuild == 0) presented_at_rebuild = frame.presented_frames();
            // Three more presents after the rebuild show that drawing went on in the same window.
            // Only then is the window closed, with code 0.
            if (rebuilt_ && frame.presented_frames() >= presented_at_rebuild + 3) {
                drawn_again_ = true;
                frame.close();
            }
        };
        hooks.renderer_rebuilt = [&](const RendererRebuild& attempt) {
            // rebuilt_ is set only for an attempt that succeeded. Failed attempts are left to the
            // logging that log_renderer_rebuilds adds.
            if (!attempt.error) {
                forget_renderer_textures();
                rebuilt_ = true;
            }
        };
        // The result is stored in an atomic because the box thread of the second test reads it
        // while the window run is still inside start_window_run.
        hooks.destroy = [&] { scale_stopped_ = scale_->stop(); };
        const ArgumentList args;
        InstanceLock lock;
        WindowStart start{args, RendererChoice::OpenGl, RendererChoice::OpenGl, lock, {}};
        const int code = start_window_run(start, AnsweringWindowRun([&](const WindowFailureAnswer& answer_now) {
                                              // log_renderer_rebuilds wraps the hooks so that each
                                              // rebuild attempt writes its startup.log line. It is
                                              // given the failure answer of this run.
                                              log_renderer_rebuilds(hooks, RendererChoice::OpenGl, answer_now);
                                              return run_window_with_renderer(RendererChoice::OpenGl, options, hooks);
                                          }));
        // Injection is switched off after the run, so that later tests see no device loss.
        inject_device_loss(0, 0);
        return code;
    }

    std::unique_ptr<testing::LiveScale> scale_;
    std::uint16_t port_ = 0;
    bool rebuilt_ = false;
    bool drawn_again_ = false;
    std::atomic<bool> scale_stopped_{false};
};

TEST_F(DeviceLossStart, RebuiltDeviceIsLoggedAndTheWindowGoesOn) {
    const int code = start_window(0);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(rebuilt_);
    EXPECT_TRUE(drawn_again_);
    const auto all = messages();
    EXPECT_EQ(
        std::count(all.begin(), all.end(),
                   "renderer=opengl grafik aygıtını kaybetti; aynı pencerede yeniden kuruldu (deneme 1): " + kLost),
        1)
        << testing::read_file(home.settings_dir() / "startup.log");
    for (const auto& m : all) EXPECT_FALSE(m.starts_with("renderer=opengl başarısız: ")) << m;
    EXPECT_TRUE(scale_stopped_);
}

// Three failed rebuilds use up all kRendererRebuildAttempts, as the "/3" in the expected lines
// shows. The start then fails, shows the box and returns 1.
TEST_F(DeviceLossStart, FailedRebuildsShowTheBoxWhileTheScaleStillServes) {
    // The box: while it is open, a new weight still reaches "/"; then it is closed.
    std::atomic<bool> box_seen{false}, served_while_box{false}, stopped_before_box{false};
    // The watcher thread polls every 20 ms, for up to 60 s, for a window with the box's caption.
    // If none shows, it returns, and box_seen stays false.
    std::thread box([&] {
        unsigned long window = 0;
        if (!wait_until([&] { return (window = testing::find_window(std::string(kMessageBoxCaption))) != 0; }, 60s,
                        20ms))
            return;
        box_seen = true;
        // Checked as soon as the box exists: the destroy hook must not have stopped the scale yet.
        stopped_before_box = scale_stopped_.load();
        scale_->drain_packets();
        // A new weight reaching "/" while the box is open proves that the serial worker and the
        // HTTP server still run.
        served_while_box = scale_->pty.write_all(testing::telegram(4321)) &&
                           wait_until([&] { return body_of_get(port_) == "4321"; }, 20s);
        // Closing the box lets start_window_run go on to the shutdown that stops the scale.
        testing::send_delete_window(window);
    });
    const int code = start_window(3);
    box.join();

    EXPECT_EQ(code, 1);
    EXPECT_TRUE(box_seen) << "no failure box";
    EXPECT_FALSE(stopped_before_box) << "the scale stopped before the box showed";
    EXPECT_TRUE(served_while_box) << "the scale did not serve while the box was open";
    EXPECT_TRUE(scale_stopped_);
    // Once the box is closed, the server no longer answers, so the body is empty.
    EXPECT_EQ(body_of_get(port_), "") << "the server still answers after the box was closed";

    const auto all = messages();
    const std::string log = testing::read_file(home.settings_dir() / "startup.log");
    // The log must end with exactly these lines, in order: one line per failed attempt, numbered
    // 1/3 to 3/3, then the start's failure line, then the box's line. With 3 attempts that makes 5
    // lines.
    std::vector<std::string> expected;
    for (int i = 1; i <= kRendererRebuildAttempts; ++i)
        expected.push_back("renderer=opengl grafik aygıtını kaybetti; yeniden kurulamadı (deneme " + std::to_string(i) +
                           "/3): " + kCannotMake);
    const std::string error = kLost + "; görüntüleyici 3 kez yeniden kurulamadı: " + kCannotMake;
    expected.push_back("renderer=opengl başarısız: " + error);
    expected.push_back(error);  // the failure box's own line
    ASSERT_GE(all.size(), expected.size()) << log;
    // Only the last expected.size() messages are compared, so earlier lines from SetUp or the
    // first start do not matter.
    EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(expected.size()), all.end()), expected)
        << log;
}

}  // namespace
}  // namespace kantar
