// What the page suites share: a headless GUI with the theme, a real ScaleSlot
// on a sandboxed settings folder, frames that draw one page, clicks on drawn
// texts, and the slot pumped the way the fleet pumps it every frame.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/controller/scale_slot.hpp"
#include "app_ui/headless_ui.hpp"
#include "support/loopback_port.hpp"
#include "support/temp_dir.hpp"

namespace kantar::testing {

class PageRig {
public:
    // Scale `scale_id` with its own settings file in the sandbox.
    explicit PageRig(std::uint64_t scale_id = 2, bool test_profile = true, ImVec2 display = ImVec2(1280, 800),
                     ScaleSlotOptions options = {});

    ScaleSlot& slot() { return *slot_; }
    HeadlessUi& ui() { return ui_; }

    // Two frames of `body`: cards size themselves from the frame before.
    void draw(const std::function<void()>& body);
    // A click at the centre of the first drawn run containing `text` (or of
    // its `occurrence`-th one, counted from 0); false when it is not drawn.
    bool click_text(std::string_view text, const std::function<void()>& body, int occurrence = 0);
    std::optional<DrawnText> find(std::string_view text, int occurrence = 0) const;
    // Runs that equal `text` exactly.
    int count_exact(std::string_view text) const;

    // The fleet's per-frame work for one scale.
    void pump();
    // Pumps until `done` holds, for at most `limit`; true when it did.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    SandboxedHome home_;
    HeadlessUi ui_;
    std::unique_ptr<ScaleSlot> slot_;
};

}  // namespace kantar::testing
