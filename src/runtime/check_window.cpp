/*
 * Runs the graphics self-check window and records its outcome in a JSON report file. A "started"
 * report is written first. A watchdog thread ends the process with code 124 if the window does not
 * finish in time. Each frame draws a small heading and requests a screenshot until one shows more
 * than a single colour. Afterwards the report is rewritten as passed or failed, and a passed
 * report is read back and written again with the adapter details as its first key. The function
 * returns 0 for a pass, 1 for a failed check and 2 when the report cannot be written or read.
 */
#include "runtime/check_window.hpp"

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>

#include "runtime/crash_log.hpp"
#include "runtime/graphics_report.hpp"
#include "runtime/process_exit.hpp"
#include "runtime/renderer_run.hpp"

namespace kantar {

nlohmann::ordered_json adapter_info_json(const FrameSetup& setup) {
    if (setup.renderer.backend.empty()) return nullptr;
    // std::map orders the keys alphabetically, and "backend" replaces any detail of the same name.
    std::map<std::string, std::string> keys = setup.renderer.details;
    keys["backend"] = setup.renderer.backend;
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [k, v] : keys) j[k] = v;
    return j;
}

bool screenshot_shows_pixels(const Screenshot& shot) {
    if (shot.width <= 0 || shot.height <= 0 || shot.rgba.size() < 4) return false;
    std::uint32_t first = 0;
    std::memcpy(&first, shot.rgba.data(), 4);
    // Any pixel that differs from the first means something was drawn; a uniform image, such as a
    // bare clear colour, does not count.
    for (std::size_t i = 4; i + 4 <= shot.rgba.size(); i += 4) {
        std::uint32_t p = 0;
        std::memcpy(&p, shot.rgba.data() + i, 4);
        if (p != first) return true;
    }
    return false;
}

bool rendered_pixels_check(const Frame& frame) {
    return frame.screenshot() && screenshot_shows_pixels(*frame.screenshot());
}

void check_window_ui() {
    ImGui::SetWindowFontScale(1.6f);  // the heading
    ImGui::TextUnformatted("PAVRON");
    ImGui::SetWindowFontScale(1.0f);
    ImGui::TextUnformatted("Görüntüleme denetimi");
}

CheckApp create_check_app(const FrameSetup& setup, AdapterSlot& adapter_slot,
                          std::shared_ptr<std::atomic<bool>> check_done) {
    if (setup.content_scale != 1.0f) {
        // The toolkit's own font, baked at the window's scale like the main window's.
        ImFontConfig font;
        // At a content scale of 1.5, the font is baked at 19.5 px and drawn at a global scale of
        // 1/1.5, which keeps its layout size at 13 px.
        font.SizePixels = 13.0f * setup.content_scale;
        ImGui::GetIO().Fonts->AddFontDefault(&font);
        ImGui::GetIO().FontGlobalScale = 1.0f / setup.content_scale;
    }
    std::lock_guard lock(adapter_slot.mutex);
    // A failure here marks the slot broken, so run_check_window leaves "adapter" null, and the
    // exception still propagates.
    if (!adapter_slot.broken) {
        try {
            adapter_slot.value = adapter_info_json(setup);
        } catch (...) {
            adapter_slot.broken = true;
            throw;
        }
    }
    return CheckApp{std::move(check_done)};
}

void check_app_update(CheckApp& app, Frame& frame) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("##check", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    check_window_ui();
    ImGui::End();
    // The first frame has no screenshot yet, so it requests one and a repaint 30 ms later; a later
    // frame sees the result.
    if (rendered_pixels_check(frame)) {
        app.check_done->store(true);
        frame.close();
        return;
    }
    frame.request_screenshot();
    frame.request_repaint_after(std::chrono::milliseconds(30));
}

WindowOptions check_window_options() {
    WindowOptions o;
    o.title = std::string(kCheckWindowTitle);
    o.position = std::pair{-32000, -32000};
    o.width = 320;
    o.height = 200;
    o.visible = true;
    o.focus_on_show = false;
    o.show_in_taskbar = false;
    o.ini_path = std::nullopt;
    return o;
}

void WindowFinished::set() {
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under the mutex means a waiter cannot miss it between its predicate
        // check and its sleep.
        flag_.store(true);
    }
    cv_.notify_all();
}

bool WindowFinished::wait_for(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // Returns true when the flag was set within the limit and false on timeout.
    return cv_.wait_for(lock, limit, [this] { return flag_.load(); });
}

void graphics_check_watchdog(std::filesystem::path report, std::shared_ptr<WindowFinished> window_finished,
                             RendererChoice renderer, int seconds) {
    if (window_finished->wait_for(std::chrono::seconds(seconds))) return;
    // A normal exit could hang in the display or the driver the main thread is stuck in.
    (void)write_diagnostic_report(report, kStatusTimeout, renderer,
                                  fmt::format("Görüntüleme denetimi {} saniyede tamamlanamadı.", seconds));
    exit_immediately(124);
}

int run_check_window(RendererChoice renderer, const std::filesystem::path& report) {
    suppress_system_error_dialogs();
    // A report that cannot be written ends the check with 2 before any window opens.
    if (!write_diagnostic_report(report, kStatusStarted, renderer, std::nullopt)) return 2;

    auto window_finished = std::make_shared<WindowFinished>();
    std::thread watchdog;
    try {
        watchdog = std::thread(graphics_check_watchdog, report, window_finished, renderer, kCheckWatchdogSeconds);
    } catch (const std::system_error&) {
        // Without a watchdog the parent's time limit still ends a hung check.
    }
    install_silent_panic_hook();

    auto check_done = std::make_shared<std::atomic<bool>>(false);
    AdapterSlot adapter_slot;
    CheckApp app;
    FrameHooks hooks;
    // The hooks refer to these locals by reference, so they must not be kept past this function.
    hooks.create = [&](FrameSetup& setup) { app = create_check_app(setup, adapter_slot, check_done); };
    hooks.update = [&](Frame& frame) { check_app_update(app, frame); };
    std::expected<void, std::string> run;
    try {
        run = run_window_with_renderer(renderer, check_window_options(), std::move(hooks));
    } catch (...) {
        // A panic in the check ends the process without a final report; the
        // watchdog must not outlive this frame.
        window_finished->set();
        if (watchdog.joinable()) watchdog.join();
        throw;
    }

    std::optional<std::string> error;
    if (!run)
        error = run.error();
    else if (!check_done->load())
        error = "Görüntüleme denetimi tamamlanmadan pencere kapandı.";
    // The flag is set before joining, so the waiting watchdog wakes and returns instead of timing
    // out.
    window_finished->set();
    // Returns at once, or never when the watchdog is already ending the process.
    if (watchdog.joinable()) watchdog.join();

    if (error) {
        (void)write_diagnostic_report(report, kStatusFailed, renderer, error);
        return 1;
    }
    if (!write_diagnostic_report(report, kStatusPassed, renderer, std::nullopt)) return 2;
    auto text = read_report_file(report);
    if (!text) return 2;
    auto parsed = parse_report_json(*text);
    // The passed report just written must read back as a JSON object; anything else returns 2.
    if (!parsed || !parsed->is_object()) return 2;
    nlohmann::ordered_json adapter;
    {
        std::lock_guard lock(adapter_slot.mutex);
        if (!adapter_slot.broken) adapter = adapter_slot.value;
    }
    // "adapter" sorts before every other key.
    nlohmann::ordered_json final_report = nlohmann::ordered_json::object();
    final_report["adapter"] = std::move(adapter);
    // The other keys keep their order after "adapter", and any earlier "adapter" entry is dropped.
    for (const auto& item : parsed->items())
        if (item.key() != "adapter") final_report[item.key()] = item.value();
    if (!write_report_file(report, final_report)) return 2;
    return 0;
}

}  // namespace kantar
