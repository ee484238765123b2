/*
 * Builds and runs the multi-scale application. FleetApp loads the catalog and makes one ScaleSlot
 * per profile, with scale 1 first. The slots share one reservation table and scale 1's fleet
 * state, and the reservations are published before any worker auto-starts. Each frame, update
 * first runs the logic that draws nothing (worker events, tray and session-end exits, close
 * handling, scale 1's periodic scans), then lays out the side or top panel, the selected scale and
 * any dialog, but only while the window is visible and not minimised. fleet_shutdown signals every
 * worker before waiting on any, then gives the file logs a short steady-clock budget to close, and
 * create_app and fleet_frame_hooks connect all this to the frame's callbacks.
 */
#include "app/fleet/fleet.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/controller/event_pump.hpp"
#include "app/controller/logs.hpp"
#include "app/controller/reservations.hpp"
#include "app/controller/tasks.hpp"
#include "app/controller/worker_control.hpp"
#include "app/fleet/app_created.hpp"
#include "app/fleet/dialogs.hpp"
#include "app/fleet/management.hpp"
#include "app/fleet/navigation.hpp"
#include "app/ui/pages/layout.hpp"
#include "app/ui/theme.hpp"
#include "file_log/file_log.hpp"
#include "settings/paths.hpp"
#include "shell/session_end.hpp"
#include "shell/tray.hpp"
#include "shell/tray_tooltip.hpp"

namespace kantar {

namespace {

// One deadline, on scale 1's clock, shared by all slots' worker joins in fleet_shutdown.
constexpr auto kWorkerDeadline = std::chrono::seconds(2);
// Total steady time allowed for all file logs to close, polled every kLoggerPoll.
constexpr auto kLoggerDeadline = std::chrono::milliseconds(500);
constexpr auto kLoggerPoll = std::chrono::milliseconds(5);
constexpr auto kComScanEvery = std::chrono::seconds(2);   // more than 2 whole seconds
constexpr auto kNetScanEvery = std::chrono::seconds(29);  // more than 29 whole seconds
constexpr float kSidePanelWidth = 220.0f;
constexpr const char* kLastSelectedKey = "fleet_last_selected_id";

// The shell's view of the frame's window (the tray shows and raises it).
class FrameWindowControl final : public MainWindowControl {
public:
    // Holds the window by shared_ptr, so the window stays reachable for as long as this control
    // exists.
    explicit FrameWindowControl(std::shared_ptr<FrameWindow> window) : window_(std::move(window)) {}
    bool is_visible() const override { return window_->is_visible(); }
    bool is_minimised() const override { return window_->is_minimised(); }
    void show() override { window_->show(); }
    void restore() override { window_->restore(); }
    void bring_to_front() override { window_->bring_to_front(); }
    void request_repaint() override { window_->request_repaint(); }

private:
    std::shared_ptr<FrameWindow> window_;
};

bool whole_seconds_over(MonoInstant now, MonoInstant since, std::chrono::seconds limit) {
    // Truncates to whole seconds before comparing: with a 2 s limit, 2.9 s is not over and 3.0 s
    // is.
    return std::chrono::duration_cast<std::chrono::seconds>(now - since) > limit;
}

void write_stderr_line(std::uint64_t scale_id, std::string_view text) {
    fmt::print(stderr, "Kantar {}: {}\n", scale_id, text);
    // Flushed after every line, so each line is out even if the process ends right after.
    std::fflush(stderr);
}

// The logic part of a frame: everything that is not drawing.
void run_fleet_logic(FleetApp& app, Frame& frame) {
    // A true result from any slot's poll asks for an immediate repaint.
    for (auto& slot : app.slots)
        if (poll_worker_events(*slot)) frame.request_repaint_after(std::chrono::milliseconds(0));

    ScaleSlot& first = app.scale1();
    // Saturates instead of wrapping, so the count never drops back below 2.
    if (first.fleet->frame_count != std::numeric_limits<std::uint64_t>::max()) ++first.fleet->frame_count;
    // Hiding waits until at least the second frame; start_hidden is cleared first, so this runs
    // only once.
    if (first.fleet->frame_count >= 2 && first.fleet->start_hidden) {
        first.fleet->start_hidden = false;
        hide_to_tray(app, frame);
    }

    // exchange(false) consumes the request, so one tray quit closes only once; exiting keeps the
    // close handling below from hiding to the tray.
    if (first.fleet->tray.quit_requested && first.fleet->tray.quit_requested->exchange(false)) {
        first.fleet->exiting = true;
        frame.close();
    }
    // A logout, a service stop or a lost display: the exit of "Çıkış",
    // without the unsaved-changes question (drafts are not written).
    if (!app.allow_exit && session_end_request().cause != SessionEndCause::NotRequested) {
        app.allow_exit = true;
        first.fleet->exiting = true;
        frame.close();
    }

    const bool tray_allows = tray_ok(app);

    // A close that is not yet allowed goes to the tray when possible, else to the unsaved-changes
    // question; with no tray and nothing unsaved, it proceeds.
    if (frame.close_requested() && !app.allow_exit) {
        // While exiting, the tray is skipped, so the close goes on to the unsaved check.
        if (tray_allows && !first.fleet->exiting) {
            frame.cancel_close();
            hide_to_tray(app, frame);
        } else if (fleet_has_unsaved_changes(app)) {
            app.unsaved_open = true;
            frame.cancel_close();
        }
    }

    // With a usable tray, minimising counts as hiding.
    if (tray_allows && frame.minimised()) hide_to_tray(app, frame);

    const MonoInstant now = first.now();
    // Scans run only on scale 1, and the other slots share the results through the fleet pointer.
    // start_com_scan is called whenever the interval has passed and itself refuses a second task.
    if (whole_seconds_over(now, first.last_com_scan, kComScanEvery)) start_com_scan(first);
    // The network scan is also held back while one is running or the slot has a fatal error.
    if (whole_seconds_over(now, first.last_net_scan, kNetScanEvery) && !first.net_scan_task && !first.fatal_error)
        start_net_scan(first);
}

// The selection-changed flag of the side navigation, kept in the toolkit's
// own per-context storage under one fixed key.
bool note_selection_change(std::uint64_t selected_id) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImHashStr(kLastSelectedKey);
    // Stored as id + 1, so "nothing stored" (0) never matches a real id.
    const int stored = storage->GetInt(key, 0);
    // Example: scale id 1 is stored as 2; the first frame finds 0 and so reports a change.
    const int current = static_cast<int>(selected_id + 1);
    storage->SetInt(key, current);
    return stored != current;
}

void show_side_panel(FleetApp& app) {
    // Checked only when the panel is shown; the panel is skipped while hidden, so the first
    // visible frame after a change reports it.
    const bool changed = note_selection_change(app.slots[app.selected]->scale_id);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 16.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kWhite);
    ImGui::PushStyleColor(ImGuiCol_Border, kBorder);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    if (ImGui::BeginViewportSideBar("##fleet_side_panel", ImGui::GetMainViewport(), ImGuiDir_Left, kSidePanelWidth,
                                    flags)) {
        show_side_navigation(app, changed, app.slots[app.selected]->scale_id);
    }
    // End is called whether or not the bar began, as Dear ImGui requires.
    ImGui::End();
    // These pops match the pushes above: two colours and three style variables.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
}

void show_top_panel(FleetApp& app) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 6.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kPanelBackground);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    // Tall enough for its tallest item, the 32 px manage button, plus the margins.
    constexpr float kTallestItem = 32.0f;
    // Example: a 19 px frame height gives max(19, 32) + 12 = 44; while the 32 px item is counted,
    // the 20 px floor never applies.
    const float height = std::max(20.0f, std::max(ImGui::GetFrameHeight(), kTallestItem) + 12.0f);
    if (ImGui::BeginViewportSideBar("##fleet_top_bar", ImGui::GetMainViewport(), ImGuiDir_Up, height, flags)) {
        show_top_bar(app);
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

void show_central_stopping_panel(std::string_view name, std::string_view text) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The work rect as built this frame, so the panel fills the area left after the side or top
    // bar.
    const ImRect area = static_cast<const ImGuiViewportP*>(vp)->GetBuildWorkRect();
    ImGui::SetNextWindowPos(area.Min);
    ImGui::SetNextWindowSize(area.GetSize());
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kPanelBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    if (ImGui::Begin("##fleet_stopping_panel", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus)) {
        show_stopping_panel(name, text);
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

void draw_selected_scale(FleetApp& app, Frame& frame) {
    ScaleSlot& slot = *app.slots[app.selected];
    // While a fleet dialog is open, the scale's own clear dialog is kept closed for this draw and
    // restored afterwards, so it returns when the fleet dialog closes.
    const bool fleet_dialog = app.manage_open || app.remove_open || app.unsaved_open;
    const bool clear_dialog = slot.ui.clear_dialog_open;
    if (fleet_dialog) slot.ui.clear_dialog_open = false;
    const std::string name = app.catalog.profiles[app.selected].name;
    // A fatal error replaces the whole scale page with the stopping panel.
    if (slot.fatal_error) {
        show_central_stopping_panel(name, *slot.fatal_error);
    } else if (app.options.draw_scale) {
        app.options.draw_scale(slot, frame.context(), name);
    } else {
        draw_scale_ui(slot, frame.context(), name);
    }
    if (fleet_dialog) slot.ui.clear_dialog_open = clear_dialog;
}

// A fleet modal: the frame of every dialog, closed by Escape or a click on
// the dimmed area. Returns false when it closed that way.
bool show_modal(const char* id, const std::function<void()>& body) {
    // A modal appears only after OpenPopup, so it is opened on the first frame it is wanted.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The 0.5, 0.5 pivot with ImGuiCond_Always keeps the dialog centred on the viewport every
    // frame, even as its auto-sized body changes.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24.0f, 24.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 8.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, kWhite);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kWhite);
    ImGui::PushStyleColor(ImGuiCol_Border, kBorder);
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 100));
    bool keep = true;
    if (ImGui::BeginPopupModal(id, nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        const ImVec2 min = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // The outside test uses the popup's rectangle, excluding its right and bottom edges.
        const bool outside =
            mouse.x < min.x || mouse.y < min.y || mouse.x >= min.x + size.x || mouse.y >= min.y + size.y;
        const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        const bool clicked_outside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && outside;
        // Input is read before the body runs, and the body is still drawn in the frame that closes
        // the dialog.
        body();
        if (escape || clicked_outside) {
            keep = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Four colours and five style variables, matching the pushes whether or not the modal began.
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(5);
    return keep;
}

void show_dialogs(FleetApp& app, Frame& frame) {
    // At most one dialog shows: unsaved outranks remove, and remove outranks manage. A dialog held
    // back this way keeps its open flag.
    if (app.manage_open && !app.remove_open && !app.unsaved_open) {
        if (!show_modal(kManageDialogId.data(), [&] { manage_scales_dialog(app, frame); })) app.manage_open = false;
    }
    if (app.remove_open && !app.unsaved_open) {
        if (!show_modal(kRemoveDialogId.data(), [&] { remove_scale_dialog(app, frame); })) app.remove_open = false;
    }
    if (app.unsaved_open) {
        // Dismissing the unsaved dialog also cancels the exit, as "Düzenlemeye dön" does.
        if (!show_modal(kUnsavedDialogId.data(), [&] { unsaved_changes_dialog(app, frame); })) {
            app.unsaved_open = false;
            app.scale1().fleet->exiting = false;
        }
    }
}

}  // namespace

void order_profiles(std::vector<ScaleProfile>& profiles) {
    std::stable_sort(profiles.begin(), profiles.end(), [](const ScaleProfile& a, const ScaleProfile& b) {
        // Sorts by the key (id != 1, id): scale 1 comes first and the rest follow by ascending id,
        // so ids 5, 1, 3 become 1, 3, 5.
        return std::pair(a.id != 1, a.id) < std::pair(b.id != 1, b.id);
    });
}

ScaleSlotOptions slot_options_for(const FleetOptions& options, std::uint64_t scale_id) {
    // Without a slot_options hook, every slot gets default options.
    return options.slot_options ? options.slot_options(scale_id) : ScaleSlotOptions{};
}

std::vector<std::unique_ptr<ScaleSlot>> build_scale_slots(const std::vector<ScaleProfile>& profiles, bool test_profile,
                                                          const FleetOptions& options) {
    std::vector<std::unique_ptr<ScaleSlot>> slots;
    slots.reserve(profiles.size());
    for (const auto& p : profiles)
        slots.push_back(
            std::make_unique<ScaleSlot>(p.id, test_profile, scale_config_path(p.id), slot_options_for(options, p.id)));
    return slots;
}

FleetApp::FleetApp(bool test_profile_flag, FleetOptions fleet_options)
    : test_profile(test_profile_flag), options(std::move(fleet_options)) {
    LoadedCatalog loaded = load_catalog();
    catalog = std::move(loaded.catalog);
    order_profiles(catalog.profiles);
    slots = build_scale_slots(catalog.profiles, test_profile, options);

    name_draft = first_profile_name(catalog.profiles);
    // A warning from loading the catalog becomes the first message.
    message = std::move(loaded.warning);

    // One table for the whole fleet, filled before any worker starts, so the
    // first server already sees every scale's ports.
    auto table = std::make_shared<ReservationTable>();
    for (auto& slot : slots) {
        slot->reservations = table;
        slot->fleet = scale1().fleet;  // scale 1's scans fill it
    }
    // Published once every slot shares the table; the workers below start only after this.
    publish_reservations(slots);

    for (auto& slot : slots) {
        // HTTP before serial for each slot; both start functions check conflicts against the table
        // just published.
        if (slot->saved.auto_start_http) start_http_server(*slot);
        if (slot->saved.auto_start_serial) start_serial_worker(*slot);
    }
}

FleetApp::~FleetApp() {
    // Any exception from shutdown is swallowed, so the destructor never throws.
    try {
        fleet_shutdown(*this);
    } catch (...) {
        // The slots' own destruction still stops what is left.
    }
    while (!slots.empty()) slots.erase(slots.begin());
}

bool tray_ok(const FleetApp& app) {
    const ScaleSlot& first = app.scale1();
    // The tray counts only when the setting is on and the icon actually exists.
    return first.saved.close_to_tray && first.fleet->tray.holds_tray_icon();
}

bool fleet_has_unsaved_changes(const FleetApp& app) {
    for (std::size_t i = 0; i < app.slots.size(); ++i)
        if (scale_has_unsaved_changes(app, i)) return true;
    return false;
}

void hide_to_tray(FleetApp& app, Frame& frame) {
    ScaleSlot& first = app.scale1();
    // Only while the icon is docked: a hidden window must always be reachable.
    if (!(first.fleet->tray.holds_tray_icon() && first.fleet->tray.window)) return;
    frame.hide();
    // The hidden-window notice is logged once per run.
    if (!first.fleet->hidden_notice_shown) {
        first.fleet->hidden_notice_shown = true;
        log_event(first, kHiddenNoticeText, LogLevel::Info);
    }
}

void FleetApp::update(Frame& frame) {
    run_fleet_logic(*this, frame);

    // Hidden in the tray or minimised, nobody sees the layout: the frames go
    // on for the scales, the scans and the tray, but nothing is laid out.
    if (frame.visible() && !frame.minimised()) {
        // Narrow screens get a top bar instead of the side panel.
        if (ImGui::GetMainViewport()->Size.x >= kSidePanelMinScreenWidth)
            show_side_panel(*this);
        else
            show_top_panel(*this);

        draw_selected_scale(*this, frame);
        show_dialogs(*this, frame);
    }

    // A repaint is requested every frame, hidden or not, so the logic keeps running.
    frame.request_repaint_after(kFramePacing);
}

// Keeps the indexes whose file log is still running. A log that ended without finishing cleanly
// prints its text to stderr; logs that finished cleanly are dropped silently.
void retain_unfinished_file_logs(std::vector<std::size_t>& pending, FleetApp& app) {
    std::vector<std::size_t> kept;
    for (std::size_t index : pending) {
        const ScaleSlot& slot = *app.slots[index];
        FileLogPoll poll = poll_file_log_finished(slot.file_log);
        if (poll.running()) {
            kept.push_back(index);
        } else if (!poll.finished_cleanly()) {
            write_stderr_line(slot.scale_id, poll.text);
        }
    }
    pending = std::move(kept);
}

void fleet_shutdown(FleetApp& app) {
    // Runs at most once; the destructor's later call returns here.
    if (app.shutdown_done || app.slots.empty()) return;
    app.shutdown_done = true;

    // Everyone is told to stop before anyone is waited for.
    for (auto& slot : app.slots) {
        // Clearing port_open first means the port reads as closed before any worker has stopped.
        slot->port_open->store(false, std::memory_order_release);
        if (slot->serial.handle) slot->serial.handle->request_stop();
        if (slot->http.handle) slot->http.handle->request_stop();
    }
    // Because the deadline is shared, later slots get only the time that is left rather than 2 s
    // each.
    const MonoInstant workers_deadline = app.scale1().now() + kWorkerDeadline;
    for (auto& slot : app.slots) shutdown_workers(*slot, workers_deadline);

    for (auto& slot : app.slots) request_file_log_close(slot->file_log);
    // Uses the steady clock rather than the slot's, so the logger wait stays bounded even under a
    // test clock.
    const auto loggers_deadline = MonoClock::now() + kLoggerDeadline;
    std::vector<std::size_t> pending(app.slots.size());
    for (std::size_t i = 0; i < pending.size(); ++i) pending[i] = i;
    // Each pass first drops the finished logs. Before the deadline it sleeps 5 ms unless none are
    // left; after the deadline, each log still pending gets a time-out line.
    for (;;) {
        retain_unfinished_file_logs(pending, app);
        if (MonoClock::now() < loggers_deadline) {
            if (pending.empty()) break;
            std::this_thread::sleep_for(kLoggerPoll);
            continue;
        }
        for (std::size_t index : pending)
            write_stderr_line(app.slots[index]->scale_id,
                              "Dosya kaydı kapanış süresi aşıldı; diske tamamlanma doğrulanamadı.");
        break;
    }
}

std::unique_ptr<FleetApp> create_app(FrameSetup& setup, AppLaunch launch) {
    ThemeOptions theme;
    theme.texture_loader = setup.textures;
    theme.scale = setup.content_scale;
    apply_theme(setup.context, theme);

    auto app = std::make_unique<FleetApp>(launch.test_profile, std::move(launch.options));
    ScaleSlot& first = app->scale1();

    TooltipTextFn tooltip =
        tray_tooltip_callback(MeasurementHandles{first.port_open, first.stale_after, first.measurement});
    TrayCreationContext context;
    if (setup.window) context.window = std::make_shared<FrameWindowControl>(setup.window);
    context.wait_for_tray_host = launch.start_in_tray;
    first.fleet->tray = create_tray_icon(context, std::string(kMainWindowTitle), std::move(tooltip));

    if (first.fleet->tray.error)
        log_event(first, fmt::format(fmt::runtime(kTrayWarningText), *first.fleet->tray.error), LogLevel::Warning);
    // Starts hidden only if the icon exists; otherwise the window shows, so it stays reachable.
    first.fleet->start_hidden = launch.start_in_tray && first.fleet->tray.holds_tray_icon();
    if (launch.lock_error)
        log_event(first, fmt::format(fmt::runtime(kLockWarningText), *launch.lock_error), LogLevel::Warning);

    // Marked last, after the theme, the app and the tray are set up.
    mark_app_created(setup);
    return app;
}

FrameHooks fleet_frame_hooks(AppLaunch launch) {
    // The app sits behind a shared pointer captured by create, update and destroy; update does
    // nothing before create has run or after destroy.
    auto app = std::make_shared<std::unique_ptr<FleetApp>>();
    auto pending = std::make_shared<AppLaunch>(std::move(launch));
    FrameHooks hooks;
    hooks.create = [app, pending](FrameSetup& setup) { *app = create_app(setup, std::move(*pending)); };
    hooks.update = [app](Frame& frame) {
        if (*app) (*app)->update(frame);
    };
    hooks.content_scale_changed = [](float scale) { set_ui_scale(ImGui::GetCurrentContext(), scale); };
    hooks.after_wait = [] { pump_tray_events(); };
    hooks.wait_limit = []() -> std::optional<std::chrono::milliseconds> {
        // While the tray menu is open, the wait is capped at 10 ms, so the tray events pumped
        // after each wait keep flowing.
        if (tray_menu_is_open()) return std::chrono::milliseconds(10);
        return std::nullopt;
    };
    hooks.destroy = [app] { app->reset(); };
    hooks.renderer_rebuilt = [](const RendererRebuild& attempt) {
        // Cached textures are forgotten only after a successful rebuild.
        if (!attempt.error) forget_renderer_textures();
    };
    // Hidden or minimised, update lays nothing out (see FleetApp::update).
    hooks.toolkit_frame_when_hidden = false;
    return hooks;
}

WindowOptions fleet_window_options() {
    WindowOptions options = main_window_options();
    options.clear_colour = kFleetClearColour;
    // Dear ImGui's layout file is kept in the settings folder.
    options.ini_path = settings_dir() / "imgui.ini";
    return options;
}

}  // namespace kantar
