// Fixtures of the fleet suites: a sandboxed settings folder with the catalog
// and settings files a test asks for, a headless GUI context, a fake window
// and tray, and frames run through the fleet's update as the frame layer does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/fleet/fleet.hpp"
#include "app_ui/headless_ui.hpp"
#include "settings/catalog.hpp"
#include "settings/config.hpp"
#include "shell/tray.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace kantar::testing {

class FakeFrameWindow final : public FrameWindow {
public:
    bool is_visible() const override { return visible; }
    bool is_minimised() const override { return minimised; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void restore() override { minimised = false; }
    void bring_to_front() override {}
    void request_repaint() override {}
    void* native_display() const override { return nullptr; }
    std::uint64_t native_window() const override { return 0; }
    bool visible = true;
    bool minimised = false;
};

class FakeMainWindow final : public MainWindowControl {
public:
    bool is_visible() const override { return true; }
    bool is_minimised() const override { return false; }
    void show() override {}
    void restore() override {}
    void bring_to_front() override {}
    void request_repaint() override {}
};

class FakeTrayIcon final : public TrayIcon {
public:
    explicit FakeTrayIcon(bool docked) : embedded(docked) {}
    bool set_tooltip(const std::string&) override { return true; }
    bool is_embedded() const override { return embedded; }
    bool embedded;
};

// A tray handle as create_tray_icon gives it: with an icon (docked or not) or none.
TrayHandle fake_tray(std::optional<bool> icon_docked);

// `count` consecutive ports on 127.0.0.1 that nothing listens on right now.
std::uint16_t free_port_run(int count);
// True when something accepts connections on 127.0.0.1:port.
bool port_accepts(std::uint16_t port);
// The IPv4 address a listening TCP socket of this machine has bound on
// `port` ("0.0.0.0" for all), or nothing when none listens there.
std::optional<std::string> listening_address(std::uint16_t port);
// Holds 127.0.0.1:port listening until destroyed (another program's port).
class PortHolder {
public:
    explicit PortHolder(std::uint16_t port);
    ~PortHolder();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// One thread of this process: its system id and name.
struct ThreadSeen {
    long id = 0;
    std::string name;
};
// The process's threads, oldest first (by their ids, which the system hands
// out in order).
std::vector<ThreadSeen> threads_in_creation_order();

struct RigOptions {
    // Draw the real pages (draw_scale_ui); otherwise only the fleet's own parts.
    bool real_pages = false;
    ImVec2 display_size = ImVec2(1280.0f, 800.0f);
    // The options of every ScaleSlot (clock, scan bodies); empty: the real ones.
    std::function<ScaleSlotOptions(std::uint64_t)> slot_options;
};

class FleetRig {
public:
    explicit FleetRig(RigOptions options = {});

    // Catalog and settings files, written before the fleet is made.
    void write_catalog(const ScaleCatalog& catalog);
    void write_config(std::uint64_t id, const Config& config);
    std::filesystem::path settings_dir() const { return home_.settings_dir(); }

    std::unique_ptr<FleetApp> make_fleet(bool test_profile = true);

    // One frame of the fleet's update; returns what it asked of the frame.
    Frame::Requests run_frame(FleetApp& app, Frame::Facts facts = {});
    // Frames (about every 5 ms) until `done` holds; false on time-out.
    bool frames_until(FleetApp& app, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // A left click at `pos`: hover, press and release frames of the fleet.
    void click(FleetApp& app, ImVec2 pos);
    // Clicks the centre of the first drawn text containing `label` in the
    // last frame; false when no such text was drawn.
    bool click_text(FleetApp& app, std::string_view label);
    // Moves the mouse onto the text and runs two frames.
    bool hover_text(FleetApp& app, std::string_view label);

    HeadlessUi& ui() { return *ui_; }
    FakeFrameWindow& window() { return *window_; }
    FrameSetup& setup() { return setup_; }
    std::uint64_t frames_run() const { return frame_number_; }

private:
    SandboxedHome home_;
    RigOptions options_;
    std::unique_ptr<HeadlessUi> ui_;
    std::shared_ptr<FakeFrameWindow> window_ = std::make_shared<FakeFrameWindow>();
    FrameSetup setup_;
    std::uint64_t frame_number_ = 0;
};

// A fleet of two scales, "Bir" (1) and "İki" (2, HTTP port 8081).
std::unique_ptr<FleetApp> two_scales(FleetRig& rig);

// Whether any events entry of the slot contains `needle`.
bool events_contain(const ScaleSlot& slot, std::string_view needle);
std::size_t events_containing(const ScaleSlot& slot, std::string_view needle);

}  // namespace kantar::testing
