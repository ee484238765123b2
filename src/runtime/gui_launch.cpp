/*
 * Runs the main window on a chosen renderer and decides what follows a failed start.
 * start_window_run writes the starting line and runs the window through a callback that receives
 * an answer function. On failure it either shows the failure box, or releases the lock and spawns
 * the program again with the next renderer and the fallback flag. run_gui wraps the fleet's frame
 * hooks: create watches the display connection, update polls the session-end request,
 * window_system_lost reports a lost display, and the rebuild and failure hooks gain startup.log
 * lines and the early answer. The early answer and the path after the run share the `answered`
 * flag, so the failure box is shown at most once.
 */
#include "runtime/gui_launch.hpp"

#include <exception>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "app/fleet/app_created.hpp"
#include "app/fleet/fleet.hpp"
#include "common/worker_thread.hpp"
#include "runtime/check_window.hpp"
#include "runtime/crash_signals.hpp"
#include "runtime/os_info.hpp"
#include "runtime/renderer_run.hpp"
#include "runtime/startup_log.hpp"
#include "runtime/startup_messages.hpp"
#include "shell/session_end.hpp"

namespace kantar {

namespace {

// Registered in run_gui before the framework starts, so the app's creation is logged with the
// adapter information as JSON.
void log_app_created(const FrameSetup& setup) {
    append_startup_log(fmt::format("Uygulama ve pencere denetleyicisi oluşturuldu; görüntüleyici: {}",
                                   adapter_info_json(setup).dump()));
}

}  // namespace

std::string starting_line(RendererChoice renderer) {
    return fmt::format("Başlatılıyor; renderer={}; işletim sistemi={}; mimari={}", renderer_name(renderer), operating_system_family(),
                       architecture_name());
}

std::string renderer_rebuild_line(RendererChoice renderer, const RendererRebuild& attempt) {
    // Example: attempt 2 with no error gives "... yeniden kuruldu (deneme 2): <lost>"; with an
    // error, the attempt is shown over kRendererRebuildAttempts instead.
    if (!attempt.error)
        return fmt::format("renderer={} grafik aygıtını kaybetti; aynı pencerede yeniden kuruldu (deneme {}): {}",
                           renderer_name(renderer), attempt.attempt, attempt.lost);
    return fmt::format("renderer={} grafik aygıtını kaybetti; yeniden kurulamadı (deneme {}/{}): {}",
                       renderer_name(renderer), attempt.attempt, kRendererRebuildAttempts, *attempt.error);
}

void log_renderer_rebuilds(FrameHooks& hooks, RendererChoice renderer, WindowFailureAnswer answer_failure) {
    // Wraps the existing hook instead of replacing it: the log line is written first, then the
    // previous hook, if any, gets the same attempt.
    hooks.renderer_rebuilt = [renderer, inner = std::move(hooks.renderer_rebuilt)](const RendererRebuild& attempt) {
        append_startup_log(renderer_rebuild_line(renderer, attempt));
        if (inner) inner(attempt);
    };
    // Installed only when an answer is given; the previous failure hook runs before the answer.
    if (answer_failure)
        hooks.renderer_failed = [answer = std::move(answer_failure),
                                 inner = std::move(hooks.renderer_failed)](const std::string& error) {
            if (inner) inner(error);
            answer(error);
        };
}

std::expected<void, std::string> run_gui(const ArgumentList& args, RendererChoice renderer,
                                         std::optional<std::string> lock_error, WindowFailureAnswer answer_failure) {
    AppLaunch launch;
    launch.lock_error = std::move(lock_error);
    launch.test_profile = has_argument(args, kOptionTestProfile);
    launch.start_in_tray = has_argument(args, kOptionTray);

    GuiOptions options;
    options.window = fleet_window_options();
    apply_renderer_options(options, renderer);

    // Set before run_framework so that the creation inside the run reaches log_app_created.
    set_app_created_listener(&log_app_created);
    watch_end_signals();
    FrameHooks hooks = fleet_frame_hooks(std::move(launch));
    hooks.create = [create = std::move(hooks.create)](FrameSetup& setup) {
        // The tray's display, opened in create, is watched as it opens.
        void* display = setup.window ? setup.window->native_display() : nullptr;
        watch_display_connection(display);
        create(setup);
        // One round trip, so a server that went away meanwhile is known
        // before the window is mapped.
        display_connection_lost(display);
    };
    // The request's cause goes to startup.log once, whichever hook sees it first.
    auto session_end = [logged = std::make_shared<bool>(false)] {
        const SessionEnd end = session_end_request();
        if (end.cause != SessionEndCause::NotRequested && !*logged) {
            *logged = true;
            append_startup_log(session_end_line(end));
        }
        // The request is returned on every call, even after it was logged, so each hook still sees
        // the cause.
        return end;
    };
    // The window's display gone: the loop ends like a close, and the fleet's
    // shutdown runs as it then always does.
    hooks.window_system_lost = [session_end] { return session_end().cause == SessionEndCause::DisplayLost; };
    // The request is polled every frame before the fleet's own update, so a cause is logged even
    // when window_system_lost is never asked.
    hooks.update = [session_end, update = std::move(hooks.update)](Frame& frame) {
        session_end();
        update(frame);
    };
    // Added last, so it wraps the rebuild and failure hooks that fleet_frame_hooks installed.
    log_renderer_rebuilds(hooks, renderer, std::move(answer_failure));
    return run_framework(options, std::move(hooks));
}

std::string startup_panic_text(const std::optional<std::string>& panic_text) {
    return fmt::format("Program hatası: {}", panic_text.value_or("Beklenmeyen başlatma hatası"));
}

std::string session_end_line(const SessionEnd& end) {
    // Any cause other than DisplayLost is formatted as a signal; callers pass only requested ends.
    if (end.cause == SessionEndCause::DisplayLost) return "Görüntü sunucusu bağlantısı kesildi; program kapatılıyor.";
    return fmt::format("{} sinyali alındı; program kapatılıyor.", signal_name(end.signal));
}

// Example: ["a", "--renderer", "opengl", "--graphics-fallback", "b"] gives ["a", "b"]. A trailing
// "--renderer" with nothing after it is simply dropped.
ArgumentList fallback_arguments(const ArgumentList& args) {
    ArgumentList out;
    bool skip = false;
    for (const auto& arg : args) {
        if (skip) {
            skip = false;
            continue;
        }
        if (arg == kOptionRenderer) {
            skip = true;
            continue;
        }
        if (arg == kOptionGraphicsFallback) continue;
        out.push_back(arg);
    }
    return out;
}

// Runs only after command_for_current_exe succeeded; the command itself is not passed on.
std::expected<ChildProcess, std::string> spawn_fallback_process(const ArgumentList& arguments, RendererChoice next,
                                                                const CurrentExeCommand& /*command*/) {
    ArgumentList argv = arguments;
    argv.emplace_back(kOptionRenderer);
    argv.emplace_back(renderer_name(next));
    argv.emplace_back(kOptionGraphicsFallback);
    // Started from /proc/self/exe, which is the command's executable.
    return spawn_current_exe(argv);
}

bool relaunch_allowed(bool app_was_created, RendererChoice requested, const ArgumentList& args) {
    // Example: app not yet created and renderer Auto gives true; an explicit renderer without the
    // fallback flag gives false; an app already created gives false in every case.
    return !app_was_created && (requested == RendererChoice::Auto || has_argument(args, kOptionGraphicsFallback));
}

int start_gui_window(WindowStart& start) {
    // The answer reaches run_gui, so a failure after the rebuilds can show the box while the fleet
    // still works.
    return start_window_run(start, AnsweringWindowRun([&](const WindowFailureAnswer& answer_now) {
                                return run_gui(start.args, start.renderer, start.lock_error, answer_now);
                            }));
}

int start_window_run(WindowStart& start, const std::function<std::expected<void, std::string>()>& run_window) {
    // Adapts a run that never answers early: the answer is ignored and every failure is handled
    // after the run.
    return start_window_run(start, AnsweringWindowRun([&](const WindowFailureAnswer&) { return run_window(); }));
}

int start_window_run(WindowStart& start, const AnsweringWindowRun& run_window) {
    // The renderer this process runs; start.requested is what was asked for and decides whether a
    // relaunch is allowed.
    const RendererChoice renderer = start.renderer;
    append_startup_log(starting_line(renderer));

    // Shown while the run is still inside its window: its workers serve on
    // until the box is closed. Only when no relaunch could follow.
    bool answered = false;
    const WindowFailureAnswer answer_now = [&](const std::string& error) {
        // Does nothing when already answered or when a relaunch would follow; in that case the
        // path after the run logs the failure and spawns the next renderer.
        if (answered || (relaunch_allowed(app_created(), start.requested, start.args) && next_renderer(renderer)))
            return;
        answered = true;
        append_startup_log(fmt::format("renderer={} başarısız: {}", renderer_name(renderer), error));
        show_startup_failure(error);
    };

    std::string error;
    try {
        auto run = run_window(answer_now);
        if (run) {
            // A successful run releases the lock and ends normally.
            start.lock.release();
            return kExitOk;
        }
        error = run.error();
    } catch (...) {
        // A panic of the window's own thread gets its crash.log line like any other.
        const std::optional<std::string> text = panic_payload_text(std::current_exception());
        report_panic(current_thread_name(), text);
        error = startup_panic_text(text);
    }
    // The box was already shown while the window was running, so no relaunch is tried and the
    // failure is not logged a second time.
    if (answered) {
        start.lock.release();
        return kExitFailure;
    }
    append_startup_log(fmt::format("renderer={} başarısız: {}", renderer_name(renderer), error));

    // app_created() is read again here because the run may have created the app before it failed.
    const bool allowed = relaunch_allowed(app_created(), start.requested, start.args);
    const auto next = next_renderer(renderer);
    if (!allowed || !next) {
        show_startup_failure(error);
        start.lock.release();
        return kExitFailure;
    }

    const ArgumentList arguments = fallback_arguments(start.args);
    // The new process must be able to take the lock.
    start.lock.release();
    auto command = command_for_current_exe();
    std::expected<ChildProcess, std::string> child =
        command ? spawn_fallback_process(arguments, *next, *command) : std::unexpected(command.error());
    if (child) {
        // Not waited for: this process ends now and the system reaps the child.
        append_startup_log(fmt::format("Alternatif görüntüleyici başlatıldı: {}", renderer_name(*next)));
        return kExitOk;
    }
    append_startup_log(fmt::format("Alternatif işlem başlatılamadı: {}", child.error()));
    // The lock is already released here; the box shows the renderer's error, while the spawn error
    // goes only to startup.log.
    show_startup_failure(error);
    return kExitFailure;
}

}  // namespace kantar
