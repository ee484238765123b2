/*
 * Drives a window run through a simulated device loss and records what happened, then checks that
 * record. FeedWatch sends GET / in a loop on a background thread for the whole run and counts
 * answers and failures. run_device_loss installs frame hooks that step through phases: take a
 * screenshot, inject the loss, count frames and answers while rebuilds fail, then take a second
 * screenshot a few frames after a successful rebuild and close the window.
 * expect_device_loss_outcome compares the record with the case's number of failed rebuilds.
 * check_device_loss_served runs the same case against a loopback server instead of a live scale.
 */
#include "support/device_loss_rig.hpp"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "app/ui/brand_image.hpp"
#include "app/ui/theme.hpp"
#include "http/http_test_support.hpp"
#include "support/telegram.hpp"
#include "support/wait_until.hpp"

namespace kantar::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Loops until stop() with a 5 ms pause between requests; only a 200 status counts as answered and
// anything else as failed, and the first failing reply (or "(no answer)") is kept for the message.
FeedWatch::FeedWatch(std::uint16_t port) : port_(port) {
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            const Received got = exchange(port_, "GET / HTTP/1.1\r\nHost: kantar\r\n\r\n", 5s);
            if (got.bytes.starts_with("HTTP/1.1 200 ")) {
                const auto body = got.bytes.find("\r\n\r\n");
                std::lock_guard lock(mutex_);
                // A reply without a header end gives an empty body.
                last_body_ = body == std::string::npos ? std::string() : got.bytes.substr(body + 4);
                ++answered_;
            } else {
                std::lock_guard lock(mutex_);
                if (failed_.load() == 0) first_failure_ = got.bytes.empty() ? "(no answer)" : got.bytes;
                ++failed_;
            }
            std::this_thread::sleep_for(5ms);
        }
    });
}

FeedWatch::~FeedWatch() { stop(); }

// Also called by the destructor; on that second call the thread is no longer joinable, so nothing
// happens.
void FeedWatch::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string FeedWatch::first_failure() const {
    std::lock_guard lock(mutex_);
    return first_failure_;
}

std::string FeedWatch::last_body() const {
    std::lock_guard lock(mutex_);
    return last_body_;
}

// Compares only the top-left width×height block, row by row: row y starts at byte y*a.width*4 and
// covers width*4 bytes. With width 160 on an 800-pixel-wide image, row y starts at byte y*3200 and
// 640 bytes are compared. Images of different sizes, or smaller than the block, give false.
bool same_top_left(const Screenshot& a, const Screenshot& b, int width, int height) {
    if (a.width != b.width || a.height != b.height || a.width < width || a.height < height) return false;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) * 4;
        if (std::memcmp(&a.rgba[at], &b.rgba[at], row) != 0) return false;
    }
    return true;
}

DeviceLossRun run_device_loss(const WindowRun& run, WindowOptions options, int failed_rebuilds, const FeedWatch& feed,
                              const std::function<void()>& while_failing) {
    DeviceLossRun out;
    // The phase goes from Before to WaitingForLoss when the loss is injected, to Down at the first
    // rebuild attempt, to Rebuilt on a successful attempt, and to Done once the second screenshot
    // is stored.
    enum class Phase { Before, WaitingForLoss, Down, Rebuilt, Done } phase = Phase::Before;
    bool shot_asked = false;
    std::uint64_t answers_at_loss = 0;
    // Hard limit of 90 s; past it the frame is closed and the run is marked as timed out.
    const Clock::time_point limit = Clock::now() + 90s;

    FrameHooks hooks;
    hooks.create = [](FrameSetup& setup) {
        ThemeOptions theme;
        theme.texture_loader = setup.textures;
        apply_theme(setup.context, theme);
    };
    hooks.update = [&](Frame& frame) {
        // Asks for a repaint within 5 ms, so updates keep coming even when nothing changes.
        frame.request_repaint_after(5ms);
        if (Clock::now() > limit) {
            out.timed_out = true;
            frame.close();
        }
        if (phase == Phase::Down) ++out.updates_while_down;
        // A hidden or minimised frame still counts toward updates_while_down but draws nothing.
        if (!frame.visible() || frame.minimised()) return;
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(display);
        // A window filling the display, holding the brand image and a fixed line; these lie in the
        // top-left block that the screenshots are compared on.
        ImGui::Begin("kayip", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        draw_brand_image(64.0f);
        ImGui::TextUnformatted("Kantar 1 · ağırlık");
        // Changes every frame, below the compared region, so frames keep being presented.
        ImGui::SetCursorPos(ImVec2(8, display.y - 24));
        ImGui::Text("%llu", static_cast<unsigned long long>(frame.number()));
        ImGui::End();

        switch (phase) {
            case Phase::Before:
                // The screenshot is requested only after two presented frames, and the loss is
                // injected in the update that first sees it; the presented-frame count and the
                // feed's answer count at this point are the baselines for the later checks.
                if (frame.screenshot()) {
                    out.before = frame.screenshot();
                    out.presented_at_loss = frame.presented_frames();
                    answers_at_loss = feed.answered();
                    inject_device_loss(1, failed_rebuilds);
                    phase = Phase::WaitingForLoss;
                } else if (frame.presented_frames() >= 2 && !shot_asked) {
                    frame.request_screenshot();
                    shot_asked = true;
                }
                break;
            case Phase::WaitingForLoss:
            case Phase::Down:
                break;
            case Phase::Rebuilt:
                // The first update after a rebuild records the presented count; three frames later
                // it asks for a screenshot, and the update that has one stores it as `after` and
                // closes the frame.
                if (frame.screenshot() && out.presented_at_rebuild > 0) {
                    out.after = frame.screenshot();
                    phase = Phase::Done;
                    frame.close();
                } else if (out.presented_at_rebuild == 0) {
                    out.presented_at_rebuild = frame.presented_frames();
                } else if (frame.presented_frames() >= out.presented_at_rebuild + 3 && !shot_asked) {
                    frame.request_screenshot();
                    shot_asked = true;
                }
                break;
            case Phase::Done:
                break;
        }
        out.presented_at_end = frame.presented_frames();
    };
    // Every attempt is recorded; a failed attempt leaves the phase at Down, while a successful one
    // drops the renderer's textures, fixes answers_while_down and allows a new screenshot request.
    hooks.renderer_rebuilt = [&](const RendererRebuild& attempt) {
        out.attempts.push_back(attempt);
        if (phase == Phase::WaitingForLoss) phase = Phase::Down;
        if (!attempt.error) {
            forget_renderer_textures();
            out.answers_while_down = feed.answered() - answers_at_loss;
            phase = Phase::Rebuilt;
            shot_asked = false;
        }
    };
    // Called when rebuilding is given up; while_failing runs here, so the test can check that "/"
    // still serves a new weight while the failure is being shown.
    hooks.renderer_failed = [&](const std::string&) {
        out.order.push_back("failed");
        out.answers_while_down = feed.answered() - answers_at_loss;
        if (while_failing) while_failing();
    };
    hooks.destroy = [&] { out.order.push_back("destroy"); };
    // Replaces the caller's frame interval with 20 ms.
    options.frame_interval = 20ms;
    out.result = run(options, std::move(hooks));
    // Clears the injected loss after the run, so a later run starts without one.
    inject_device_loss(0, 0);
    return out;
}

// Returns the body after the header end, or an empty string when there is no header end or no
// reply.
std::string body_of_get(std::uint16_t port) {
    const std::string got = exchange(port, "GET / HTTP/1.1\r\nHost: kantar\r\n\r\n", 5s).bytes;
    const auto at = got.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : got.substr(at + 4);
}

void expect_device_loss_outcome(const DeviceLossRun& r, const FeedWatch& feed, const DeviceLossCase& c,
                                const std::string& lost_text, bool fed_while_failing) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(feed.failed(), 0u) << "GET / went unanswered: " << feed.first_failure();
    EXPECT_GT(feed.answered(), 0u);
    ASSERT_FALSE(r.attempts.empty()) << "no rebuild was tried";
    EXPECT_NE(r.attempts.front().lost.find(lost_text), std::string::npos) << r.attempts.front().lost;
    ASSERT_TRUE(r.before);
    // Attempts are numbered from 1, and only the first `failures` carry an error: with 2 failed
    // rebuilds under a higher limit, attempts 1 and 2 fail and attempt 3 succeeds.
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
    // With fewer failures than the limit the run succeeds after failed_rebuilds + 1 attempts, only
    // destroy is called, and the top-left 160×96 picture matches the one taken before the loss.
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
        // Otherwise the run's error names the loss and the abandoned rebuilds, renderer_failed
        // runs before destroy, and "/" served the new weight in between.
        ASSERT_FALSE(r.result);
        EXPECT_NE(r.result.error().find(lost_text), std::string::npos) << r.result.error();
        EXPECT_NE(r.result.error().find("; görüntüleyici 3 kez yeniden kurulamadı: "), std::string::npos)
            << r.result.error();
        EXPECT_EQ(r.attempts.size(), static_cast<std::size_t>(kRendererRebuildAttempts));
        EXPECT_EQ(r.order, (std::vector<std::string>{"failed", "destroy"}));
        EXPECT_TRUE(fed_while_failing) << "the server stopped serving before the failure was answered";
    }
}

void check_device_loss_served(const WindowRun& run, const WindowOptions& options, const DeviceLossCase& c,
                              const std::string& lost_text) {
    // A loopback server stands in for the scale; set_value changes the weight it serves.
    LoopbackServer server(make_handles(true, 60000));
    set_value(server.handles(), value_text(1234));
    ASSERT_TRUE(wait_until([&] { return body_of_get(server.port()) == "1234"; }));
    FeedWatch feed(server.port());
    bool fed_while_failing = false;
    DeviceLossRun r = run_device_loss(run, options, c.failed_rebuilds, feed, [&] {
        // Where the failure box waits: a new weight still reaches "/".
        set_value(server.handles(), value_text(4321));
        fed_while_failing = wait_until([&] { return body_of_get(server.port()) == "4321"; });
    });
    feed.stop();

    expect_device_loss_outcome(r, feed, c, lost_text, fed_while_failing);
    EXPECT_TRUE(server.stop());
}

}  // namespace kantar::testing
