// A lost graphics device in the middle of a run, on whichever renderer runs
// the window: the renderer's seam reports the loss at a present, the frame
// rebuilds it (or fails to, as often as asked), and a client keeps asking a
// scale's HTTP server for "/" from its own thread the whole time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/frame.hpp"

namespace kantar::testing {

// GET / every few milliseconds until stopped; every answer must be a 200.
class FeedWatch {
public:
    explicit FeedWatch(std::uint16_t port);
    ~FeedWatch();
    FeedWatch(const FeedWatch&) = delete;
    FeedWatch& operator=(const FeedWatch&) = delete;

    void stop();
    std::uint64_t answered() const { return answered_.load(); }
    // Requests without a 200 answer, with what came back for the first one.
    std::uint64_t failed() const { return failed_.load(); }
    std::string first_failure() const;
    // The body of the last answer.
    std::string last_body() const;

private:
    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> answered_{0};
    std::atomic<std::uint64_t> failed_{0};
    mutable std::mutex mutex_;
    std::string first_failure_;
    std::string last_body_;
    std::thread thread_;
};

// The body of GET / (empty without an answer).
std::string body_of_get(std::uint16_t port);

using WindowRun = std::function<std::expected<void, std::string>(const WindowOptions&, FrameHooks)>;

struct DeviceLossRun {
    std::expected<void, std::string> result;
    std::vector<RendererRebuild> attempts;
    std::uint64_t presented_at_loss = 0;
    std::uint64_t presented_at_rebuild = 0;
    std::uint64_t presented_at_end = 0;
    // Frames whose update ran while the device was down (between the loss
    // and the rebuild or the failure).
    std::uint64_t updates_while_down = 0;
    // GET / answers while it was down.
    std::uint64_t answers_while_down = 0;
    // The same picture before the loss and after the rebuild.
    std::optional<Screenshot> before, after;
    // "failed" and "destroy" in the order the hooks ran.
    std::vector<std::string> order;
    bool timed_out = false;
};

// Runs the window with the program's theme and a page with the brand image;
// after a screenshot of it, `inject_device_loss(1, failed_rebuilds)`; after a
// rebuild another screenshot, then it closes. `feed` is watched throughout;
// `while_failing` runs in the renderer_failed hook (the failure box's place).
DeviceLossRun run_device_loss(const WindowRun& run, WindowOptions options, int failed_rebuilds, const FeedWatch& feed,
                              const std::function<void()>& while_failing = {});

struct DeviceLossCase {
    const char* name;
    int failed_rebuilds;  // kRendererRebuildAttempts or more: the run fails
};

inline void PrintTo(const DeviceLossCase& c, std::ostream* os) { *os << c.name; }

inline const DeviceLossCase kDeviceLossCases[] = {
    {"RebuiltAtOnce", 0},
    {"RebuiltAfterTwoFailedAttempts", 2},
    {"EveryAttemptFailsThenTheFailurePath", 3},
};

// What every device-loss run must show once `feed` has stopped: the feed
// answered throughout, each attempt in order, and either the window drawing
// the same picture again or the failure path with the server still serving
// (`fed_while_failing`, what the failure hook saw).
void expect_device_loss_outcome(const DeviceLossRun& r, const FeedWatch& feed, const DeviceLossCase& c,
                                const std::string& lost_text, bool fed_while_failing);

// The same checks with a plain HTTP server on 127.0.0.1 (no serial port,
// so on both platforms); `lost_text` is a part of the renderer's text for
// the loss.
void check_device_loss_served(const WindowRun& run, const WindowOptions& options, const DeviceLossCase& c,
                              const std::string& lost_text);

// The region compared before and after: the brand image and its label.
bool same_top_left(const Screenshot& a, const Screenshot& b, int width, int height);

}  // namespace kantar::testing
