// The last stage of the normal start: the main window on the chosen renderer,
// and after a failed start either a relaunch of the program with the next
// renderer (OpenGL, then the GPU abstraction, then its CPU adapter) or the failure box.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/frame/frame.hpp"
#include "runtime/child_process.hpp"
#include "runtime/command_line.hpp"
#include "runtime/renderer_choice.hpp"
#include "runtime/startup.hpp"
#include "shell/session_end.hpp"

namespace kantar {

// Opens the fleet's main window on `renderer` and runs it until
// it closes; the error is the framework's start-up error. A termination
// signal or a lost display closes it as the tray's "Çıkış" would, without
// the unsaved-changes question, with a startup.log line naming the cause.
// A lost graphics device is rebuilt on the window, each attempt with its
// startup.log line. When the rebuilds fail too, `answer_failure` (the failure
// box) runs before the fleet's shutdown, so the scales' serial workers and
// HTTP servers go on serving until the box is closed.
using WindowFailureAnswer = std::function<void(const std::string& error)>;
[[nodiscard]] std::expected<void, std::string> run_gui(const ArgumentList& args, RendererChoice renderer,
                                                       std::optional<std::string> lock_error,
                                                       WindowFailureAnswer answer_failure = {});

// The window's hooks with the startup.log line of every rebuild attempt of a
// lost device on `renderer`, and `answer_failure` as the renderer's failure.
void log_renderer_rebuilds(FrameHooks& hooks, RendererChoice renderer, WindowFailureAnswer answer_failure);
// "renderer={} grafik aygıtını kaybetti; aynı pencerede yeniden kuruldu (deneme {}): {}" with the
// loss, or "renderer={} grafik aygıtını kaybetti; yeniden kurulamadı (deneme {}/{}): {}" with the
// attempt's error.
std::string renderer_rebuild_line(RendererChoice renderer, const RendererRebuild& attempt);

// "{signal} sinyali alındı; program kapatılıyor." or, for a lost display,
// "Görüntü sunucusu bağlantısı kesildi; program kapatılıyor.".
std::string session_end_line(const SessionEnd& end);

// The failed start's text for a panic: "Program hatası: {}" with the panic's
// own text (panic_payload_text), or with "Beklenmeyen başlatma hatası" when
// it carries none.
std::string startup_panic_text(const std::optional<std::string>& panic_text);

// The arguments without any "--renderer" (and the argument after it) and
// without "--graphics-fallback"; the rest in order, unchanged.
ArgumentList fallback_arguments(const ArgumentList& args);

// The program's own executable, or the system's error when its path cannot be read.
struct CurrentExeCommand {
    std::string path;
};
[[nodiscard]] std::expected<CurrentExeCommand, std::string> command_for_current_exe();

// Starts the executable with the arguments, then "--renderer" with the next
// renderer's name and "--graphics-fallback"; not waited for.
[[nodiscard]] std::expected<ChildProcess, std::string> spawn_fallback_process(const ArgumentList& arguments,
                                                                              RendererChoice next,
                                                                              const CurrentExeCommand& command);

// After a failed start: only before the application was created, and only
// when the renderer was automatic or "--graphics-fallback" was given.
bool relaunch_allowed(bool app_was_created, RendererChoice requested, const ArgumentList& args);

// "Başlatılıyor; …" line, run_gui under a panic guard, and the answer to a
// failed start. Returns the exit code.
int start_gui_window(WindowStart& start);
// The same with the window's run given (start_gui_window runs run_gui);
// a panic escaping it also gets its crash.log line.
int start_window_run(WindowStart& start, const std::function<std::expected<void, std::string>()>& run_window);
// The same with a run that may answer its failure itself while its window's
// work still goes on (see run_gui); the answer it is given is the failure box
// whenever no relaunch would follow, and the run's end then only ends.
using AnsweringWindowRun = std::function<std::expected<void, std::string>(const WindowFailureAnswer& answer_now)>;
int start_window_run(WindowStart& start, const AnsweringWindowRun& run_window);

// The start-up log line of "Başlatılıyor" with the operating system's family name.
std::string starting_line(RendererChoice renderer);

}  // namespace kantar
