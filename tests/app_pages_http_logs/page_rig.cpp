/*
 * Gives the page tests one scale to drive: a headless UI of the chosen display size and a
 * ScaleSlot whose settings path is resolved only after the sandboxed home exists, because members
 * are built in declaration order before the constructor body runs. Each draw runs two frames, and
 * lookups and clicks use the texts of the last frame drawn.
 */
#include "app_pages_http_logs/page_rig.hpp"

#include <thread>

#include "app/controller/event_pump.hpp"
#include "app/controller/tasks.hpp"
#include "settings/paths.hpp"

namespace kantar::testing {

PageRig::PageRig(std::uint64_t scale_id, bool test_profile, ImVec2 display, ScaleSlotOptions options)
    : ui_(HeadlessUiOptions{display}) {
    // Scale 1 uses the main settings file; every other id gets a file of its own.
    const auto path = scale_id == 1 ? config_file_path() : scale_config_path(scale_id);
    slot_ = std::make_unique<ScaleSlot>(scale_id, test_profile, path, std::move(options));
}

void PageRig::draw(const std::function<void()>& body) {
    ui_.window_frame(body);
    ui_.window_frame(body);
}

std::optional<DrawnText> PageRig::find(std::string_view text, int occurrence) const {
    for (const DrawnText& t : ui_.texts()) {
        if (t.text.find(text) == std::string::npos) continue;
        // Counts matches down, so occurrence 1 skips the first match and returns the second; a
        // negative occurrence never matches.
        if (occurrence-- == 0) return t;
    }
    return std::nullopt;
}

int PageRig::count_exact(std::string_view text) const {
    int n = 0;
    for (const DrawnText& t : ui_.texts()) n += t.text == text;
    return n;
}

bool PageRig::click_text(std::string_view text, const std::function<void()>& body, int occurrence) {
    auto found = find(text, occurrence);
    if (!found) return false;
    ui_.click(ImVec2((found->min.x + found->max.x) * 0.5f, (found->min.y + found->max.y) * 0.5f), body);
    return true;
}

void PageRig::pump() {
    poll_background_jobs(*slot_);
    poll_worker_events(*slot_);
    poll_background_jobs(*slot_);
}

bool PageRig::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last pump after the deadline, so a condition met during the final sleep still counts.
    pump();
    return done();
}

}  // namespace kantar::testing
