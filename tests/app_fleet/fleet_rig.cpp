/*
 * Runs the fleet under test without a real window: the constructor creates a headless UI of the
 * asked display size and gives its context, the fake window and a "test" renderer tag to the frame
 * setup. The file writers put catalog and per-scale settings into the sandboxed home before a
 * fleet is made. make_fleet builds the FleetApp, with a page drawer that draws nothing unless real
 * pages are asked for. run_frame wraps one update in a headless frame and copies its hide and show
 * requests onto the fake window. The click, hover and frames_until helpers are all built on
 * run_frame.
 */
#include "app_fleet/fleet_rig.hpp"

#include <gtest/gtest.h>

#include "settings/config_file.hpp"
#include "settings/paths.hpp"

namespace kantar::testing {

// A given bool becomes the icon's docked state; no value leaves the icon out and puts kNoTrayText
// in the error instead.
TrayHandle fake_tray(std::optional<bool> icon_docked) {
    TrayHandle handle;
    handle.window = std::make_shared<FakeMainWindow>();
    if (icon_docked)
        handle.icon = std::make_shared<FakeTrayIcon>(*icon_docked);
    else
        handle.error = std::string(kNoTrayText);
    return handle;
}

// home_ is the first member, so the sandboxed settings folder is in place before the UI is made;
// window_ is built by its own initializer before this body hands it to setup_.
FleetRig::FleetRig(RigOptions options) : options_(options) {
    HeadlessUiOptions ui_options;
    ui_options.display_size = options.display_size;
    ui_ = std::make_unique<HeadlessUi>(ui_options);
    setup_.context = ui_->context();
    setup_.window = window_;
    setup_.renderer.backend = "test";
}

// ADD_FAILURE marks the test failed but lets it run on, with the save's error text as the reason.
void FleetRig::write_catalog(const ScaleCatalog& catalog) {
    auto saved = save_catalog_at_default_path(catalog);
    if (!saved) ADD_FAILURE() << saved.error();
}

void FleetRig::write_config(std::uint64_t id, const Config& config) {
    auto saved = save_config(scale_config_path(id), config);
    if (!saved) ADD_FAILURE() << saved.error();
}

std::unique_ptr<FleetApp> two_scales(FleetRig& rig) {
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    Config second;
    second.http_port = 8081;
    rig.write_config(2, second);
    return rig.make_fleet();
}

std::unique_ptr<FleetApp> FleetRig::make_fleet(bool test_profile) {
    FleetOptions fleet;
    fleet.slot_options = options_.slot_options;
    if (!options_.real_pages) fleet.draw_scale = [](ScaleSlot&, ImGuiContext*, std::string_view) { return true; };
    return std::make_unique<FleetApp>(test_profile, std::move(fleet));
}

// Frame numbers start at 1 and rise by one per run. A minimised fact passed by the caller stays
// set even when the fake window is not minimised.
Frame::Requests FleetRig::run_frame(FleetApp& app, Frame::Facts facts) {
    facts.number = ++frame_number_;
    facts.visible = window_->visible;
    facts.minimised = facts.minimised || window_->minimised;
    Frame::Requests out;
    ui_->frame([&] {
        Frame frame(facts, setup_);
        app.update(frame);
        out = frame.requests();
    });
    // Applied after the frame, show after hide, so a frame asking for both leaves the window
    // visible.
    if (out.hide) window_->visible = false;
    if (out.show) window_->visible = true;
    return out;
}

// At least one frame always runs, and done is checked before the clock, so a success on the frame
// that passes the deadline still counts.
bool FleetRig::frames_until(FleetApp& app, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        run_frame(app);
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Three frames, so the widget sees the mouse over it before the press and then the release that
// completes the click.
void FleetRig::click(FleetApp& app, ImVec2 pos) {
    ui_->move_mouse(pos);
    run_frame(app);
    ui_->set_mouse_down(true);
    run_frame(app);
    ui_->set_mouse_down(false);
    run_frame(app);
}

namespace {
// An exact run first (labels that are parts of longer texts), else a containing one.
std::optional<DrawnText> find_label(const HeadlessUi& ui, std::string_view label) {
    for (const DrawnText& t : ui.texts())
        if (t.text == label) return t;
    return ui.find_text(label);
}
}  // namespace

// Returns false without running any frame when no matching text was drawn.
bool FleetRig::click_text(FleetApp& app, std::string_view label) {
    auto t = find_label(*ui_, label);
    if (!t) return false;
    click(app, t->centre());
    return true;
}

bool FleetRig::hover_text(FleetApp& app, std::string_view label) {
    auto t = find_label(*ui_, label);
    if (!t) return false;
    ui_->move_mouse(t->centre());
    run_frame(app);
    run_frame(app);
    return true;
}

std::size_t events_containing(const ScaleSlot& slot, std::string_view needle) {
    std::size_t n = 0;
    for (const auto& e : slot.events)
        if (e.text.find(needle) != std::string::npos) ++n;
    return n;
}

bool events_contain(const ScaleSlot& slot, std::string_view needle) { return events_containing(slot, needle) > 0; }

}  // namespace kantar::testing
