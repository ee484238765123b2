// The fleet: the application object the frame drives every frame. It owns one
// ScaleSlot per catalog entry (scale 1 always first), the catalog, the shared
// reservation table and the management dialogs' state, pumps every scale,
// decides hide/close, runs the periodic scans and shuts everything down in
// order. It never touches a window directly: all of that goes through Frame.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/controller/scale_slot.hpp"
#include "app/frame/frame.hpp"
#include "settings/catalog.hpp"

namespace kantar {

inline constexpr std::string_view kTrayWarningText = "Sistem tepsisi simgesi oluşturulamadı: {}";
inline constexpr std::string_view kLockWarningText = "Tek örnek kilidi alınamadı, ikinci kopya engellenemeyecek: {}";
inline constexpr std::string_view kHiddenNoticeText =
    "Program sistem tepsisine gizlendi; seri bağlantı, HTTP sunucusu ve dosya kaydı çalışmaya devam ediyor. "
    "Çıkmak için tepsi simgesinin menüsünden Çıkış'ı seçin.";

inline constexpr float kSidePanelMinScreenWidth = 900.0f;
inline constexpr auto kFramePacing = std::chrono::milliseconds(100);

// The frame's clear colour: opaque rgb(246,248,250), whatever the theme.
inline const ImVec4 kFleetClearColour{246 / 255.0f, 248 / 255.0f, 250 / 255.0f, 1.0f};

// Test seams; empty members mean the real thing.
struct FleetOptions {
    // The options each ScaleSlot is built with (clock, scan bodies, ...).
    std::function<ScaleSlotOptions(std::uint64_t scale_id)> slot_options;
    // Draws the selected scale's panels; draw_scale_ui unless swapped.
    std::function<bool(ScaleSlot&, ImGuiContext*, std::string_view)> draw_scale;
};

struct FleetApp {
    // Loads the catalog, builds the slots in order, shares one reservation
    // table, publishes it and starts the workers the saved settings ask for.
    explicit FleetApp(bool test_profile, FleetOptions options = {});
    // The fleet shutdown first, then the slots in order.
    ~FleetApp();
    FleetApp(const FleetApp&) = delete;
    FleetApp& operator=(const FleetApp&) = delete;

    // The per-frame callback (needs a toolkit frame in progress).
    void update(Frame& frame);

    ScaleSlot& scale1() { return *slots.front(); }
    const ScaleSlot& scale1() const { return *slots.front(); }

    std::vector<std::unique_ptr<ScaleSlot>> slots;  // slot i belongs to catalog.profiles[i]
    ScaleCatalog catalog;
    std::string name_draft;
    std::optional<std::string> message;
    std::map<std::uint64_t, std::string> pending_names;
    std::size_t selected = 0;
    bool manage_open = false;
    bool remove_open = false;
    bool unsaved_open = false;
    bool allow_exit = false;
    bool test_profile = false;

    FleetOptions options;
    bool shutdown_done = false;
};

// The profile order: scale 1 first, then ascending id; stable.
void order_profiles(std::vector<ScaleProfile>& profiles);

std::vector<std::unique_ptr<ScaleSlot>> build_scale_slots(const std::vector<ScaleProfile>& profiles, bool test_profile,
                                                          const FleetOptions& options);
ScaleSlotOptions slot_options_for(const FleetOptions& options, std::uint64_t scale_id);

// What the application creator is given besides the frame's setup.
struct AppLaunch {
    std::optional<std::string> lock_error;
    bool test_profile = false;
    bool start_in_tray = false;
    FleetOptions options;
};

// Theme, fleet, tray icon on scale 1, the start-hidden request (only with an
// icon), the two start-up warnings, then mark_app_created. Never fails.
std::unique_ptr<FleetApp> create_app(FrameSetup& setup, AppLaunch launch);

// Hooks for the frame layer: create_app in create, the fleet's update, the
// tray's turn after each wait, 10 ms waits while the tray menu is open, and
// the fleet dropped (its shutdown) in destroy.
FrameHooks fleet_frame_hooks(AppLaunch launch);

// The main window options with the fleet's clear colour.
WindowOptions fleet_window_options();

// Scale 1's saved close_to_tray and a tray icon docked right now.
bool tray_ok(const FleetApp& app);
// Any scale with unsaved settings or an edited name.
bool fleet_has_unsaved_changes(const FleetApp& app);
// Hides the window when scale 1's tray has a docked icon and a window; logs
// the one-time notice the first time it did.
void hide_to_tray(FleetApp& app, Frame& frame);

// Stops every worker against one 2 s deadline and every file logger against
// one 0.5 s deadline, reporting loggers on stderr. Runs once.
void fleet_shutdown(FleetApp& app);
// Keeps the indexes whose logger still runs; reports what finished ones left.
void retain_unfinished_file_logs(std::vector<std::size_t>& pending, FleetApp& app);

}  // namespace kantar
