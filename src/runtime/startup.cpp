#include "runtime/startup.hpp"

#include <chrono>
#include <cstdio>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "app/frame/frame.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/theme.hpp"
#include "common/utf8_path.hpp"
#include "runtime/crash_log.hpp"
#include "runtime/graphics_check.hpp"
#include "runtime/message_box.hpp"
#include "runtime/open_file_limit.hpp"
#include "runtime/os_info.hpp"
#include "runtime/process_exit.hpp"
#include "runtime/startup_log.hpp"
#include "runtime/startup_messages.hpp"
#include "settings/file_system.hpp"
#include "settings/paths.hpp"
#include "shell/main_window.hpp"
#include "shell/tray.hpp"
#include "shell/window_activation.hpp"

namespace kantar {

namespace {

using Clock = std::chrono::steady_clock;

// Another copy holds the lock: give its window about three seconds to show.
int hand_over_to_running_copy() {
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (activate_existing_window(kMainWindowTitle)) return kExitOk;
        if (std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count() > 2) {
            const auto log = append_startup_log(
                "Başka bir kopya çalışıyor veya başlatılıyor; henüz gösterilebilen pencere bulunamadı.");
            show_message_box(already_running_text(log), false);
            return kExitOk;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

std::string startup_facts_line(int pid, RendererChoice requested, std::string_view os_text) {
    return fmt::format("Başlangıç alındı; pid={}; renderer={}; işletim sistemi={}; mimari={}", pid,
                       renderer_name(requested), os_text, architecture_name());
}

int run_normal_start(const ArgumentList& args, RendererChoice requested, const StartWindowFn& start_window) {
    raise_open_file_limit();
    InstanceLockResult lock =
        acquire_instance_lock(config_file_path().replace_filename(path_from_utf8(kInstanceLockFileName)));
    if (lock.status == InstanceLockStatus::AlreadyRunning) return hand_over_to_running_copy();
    std::optional<std::string> lock_error;
    if (lock.status == InstanceLockStatus::Error) lock_error = lock.error;

    install_crash_hook();
    append_startup_log(startup_facts_line(static_cast<int>(os::process_id()), requested, operating_system_text()));

    RendererChoice renderer = requested;
    if (requested == RendererChoice::Auto) {
        // While the check child draws: the window system's connection, the
        // font atlas and the tray's toolkit, none of which touches a driver.
        auto chosen = run_startup_check([] {
            prepare_window_system();
            bake_fonts_ahead(ThemeOptions{}.font_dir, primary_content_scale());
            prepare_tray_toolkit();
        });
        if (!chosen) return chosen.error();
        renderer = *chosen;
    }
    WindowStart start{args, renderer, requested, lock.lock, std::move(lock_error)};
    return start_window(start);
    // The lock closes when `lock` goes out of scope, unless a relaunch released it already.
}

int run_startup(const ArgumentList& args, const StartWindowFn& start_window) {
    ignore_file_size_signal();
    const bool child_mode = has_argument(args, kOptionCheckGraphics);
    const auto choice = renderer_option(args);
    if (!choice) {
        if (!child_mode) show_startup_failure(choice.error());
        return kExitUsage;
    }
    if (has_argument(args, kOptionDiagnose)) return run_diagnosis(*choice);
    if (child_mode) {
        const auto output = path_option(args, kOptionDiagnosticOutput);
        if (!output) return kExitUsage;
        const int result = run_graphics_check(*choice, *output, false);
        // The report is written and the window is gone: the parent is waiting
        // for this exit, which need not wait for the driver's own teardown.
        std::fflush(nullptr);
        exit_immediately(result);
    }
    return run_normal_start(args, *choice, start_window);
}

}  // namespace kantar
