// The last stage of the normal start: the main window on the chosen renderer,
// and after a failed start either a relaunch of the program with the next
// renderer (OpenGL, then the GPU abstraction, then its CPU adapter) or the failure box.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "runtime/child_process.hpp"
#include "runtime/command_line.hpp"
#include "runtime/renderer_choice.hpp"
#include "runtime/startup.hpp"
#include "shell/session_end.hpp"

namespace kantar {

// Opens the fleet's main window on the configured renderer and runs it until
// it closes; the error is the framework's start-up error. A termination
// signal or a lost display closes it as the tray's "Çıkış" would, without
// the unsaved-changes question, with a startup.log line naming the cause.
[[nodiscard]] std::expected<void, std::string> run_gui(const ArgumentList& args, std::optional<std::string> lock_error);

// "{signal} sinyali alındı; program kapatılıyor." or, for a lost display,
// "Görüntü sunucusu bağlantısı kesildi; program kapatılıyor.".
std::string session_end_line(const SessionEnd& end);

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

// The start-up log line of "Başlatılıyor" with the operating system's family name.
std::string starting_line(RendererChoice renderer);

}  // namespace kantar
