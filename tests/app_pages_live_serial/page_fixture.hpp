// A real scale slot in a sandboxed home, a clock the test can stop, and the
// headless driver, for the page suites.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "app/controller/scale_slot.hpp"
#include "app/ui/theme.hpp"
#include "app_ui/headless_ui.hpp"
#include "settings/paths.hpp"
#include "support/temp_dir.hpp"

namespace kantar::testing {

// Real time until frozen; then the frozen instant until moved.
class TestClock final : public ClockSource {
public:
    MonoInstant now() const override {
        const auto frozen = frozen_.load();
        return frozen != 0 ? MonoInstant(MonoClock::duration(frozen)) : MonoClock::now();
    }
    void freeze() { frozen_.store(MonoClock::now().time_since_epoch().count()); }
    void advance(MonoClock::duration d) { frozen_.fetch_add(d.count()); }

private:
    std::atomic<MonoClock::rep> frozen_{0};
};

struct PageFixture {
    explicit PageFixture(std::uint64_t scale_id = 2, ImVec2 display = ImVec2(1280.0f, 800.0f))
        : clock(std::make_shared<TestClock>()), ui(HeadlessUiOptions{display}) {
        ScaleSlotOptions options;
        options.clock = clock;
        slot = std::make_unique<ScaleSlot>(scale_id, true, scale_config_path(scale_id), std::move(options));
    }

    // The record as the serial worker leaves it after a valid value `age` ago.
    void set_measurement(bool connected, std::optional<MonoClock::duration> age, std::string_view value = "12345") {
        auto guard = slot->measurement->lock();
        guard->connected = connected;
        guard->value = std::string(value);
        guard->last_valid_at.reset();
        if (age) guard->last_valid_at = slot->now() - *age;
    }

    SandboxedHome home;
    std::shared_ptr<TestClock> clock;
    HeadlessUi ui;
    std::unique_ptr<ScaleSlot> slot;
};

inline ImVec2 centre_of(const DrawnText& t) { return ImVec2((t.min.x + t.max.x) * 0.5f, (t.min.y + t.max.y) * 0.5f); }

// The first run whose whole text is `text`.
inline std::optional<DrawnText> find_exact(const HeadlessUi& ui, std::string_view text) {
    for (const auto& t : ui.texts())
        if (t.text == text) return t;
    return std::nullopt;
}

// The page in a window at the top left without padding, so the page gets
// the window's whole width.
inline void page_window(const char* name, ImVec2 size, const std::function<void()>& page) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    page();
    ImGui::End();
}

// A click through top-level frames: hover, press, release.
inline void click_at(HeadlessUi& ui, ImVec2 pos, const std::function<void()>& body) {
    ui.move_mouse(pos);
    ui.set_mouse_down(false);
    ui.frame(body);
    ui.set_mouse_down(true);
    ui.frame(body);
    ui.set_mouse_down(false);
    ui.frame(body);
}

// The same click; then the pointer leaves.
inline void click_frames(HeadlessUi& ui, ImVec2 pos, const std::function<void()>& body) {
    click_at(ui, pos, body);
    ui.move_mouse(ImVec2(-100.0f, -100.0f));
    ui.frame(body);
}

// A click at the centre of the first drawn run that holds `text`.
inline void click_text(HeadlessUi& ui, std::string_view text, const std::function<void()>& body) {
    auto t = ui.find_text(text);
    ASSERT_TRUE(t) << text << "\n" << ui.all_text();
    click_at(ui, centre_of(*t), body);
}

// Ctrl-click turns a drag field into a text field with its text selected;
// the typed text replaces it and Enter ends the edit.
inline void type_into_field(HeadlessUi& ui, ImVec2 pos, std::string_view text, const std::function<void()>& body) {
    ui.move_mouse(pos);
    ui.set_mouse_down(false);
    ui.frame(body);
    ImGui::SetCurrentContext(ui.context());
    ImGui::GetIO().KeyCtrl = true;
    ui.set_mouse_down(true);
    ui.frame(body);
    ui.set_mouse_down(false);
    ImGui::GetIO().KeyCtrl = false;
    ui.frame(body);
    ui.type_text(text);
    ui.frame(body);
    ui.set_key_down(ImGuiKey_Enter, true);
    ui.frame(body);
    ui.set_key_down(ImGuiKey_Enter, false);
    ui.frame(body);
    ui.move_mouse(ImVec2(-100.0f, -100.0f));
    ui.frame(body);
}

}  // namespace kantar::testing
