// Program start-up: the mode chosen by the command line, the normal start's
// steps in order (instance lock, second copy, crash hook, first log line,
// renderer check) and the hand-over to the window. Owns startup.log,
// crash.log, the graphics reports and the start-up boxes; never the window's content.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "runtime/command_line.hpp"
#include "runtime/renderer_choice.hpp"
#include "shell/instance_lock.hpp"

namespace kantar {

// What the last step of the normal start gets: the renderer to open the
// window with, what was asked for, and the instance lock (to release before a relaunch).
struct WindowStart {
    const ArgumentList& args;
    RendererChoice renderer;   // the explicit choice or the one the check selected
    RendererChoice requested;  // the "--renderer" value, Auto when none
    InstanceLock& lock;        // may be unheld (the lock failed)
    std::optional<std::string> lock_error;
};
// Opens the window and returns the exit code.
using StartWindowFn = std::function<int(WindowStart&)>;

// The mode dispatch; returns the exit code.
int run_startup(const ArgumentList& args, const StartWindowFn& start_window);

// The normal start with the parsed choice.
int run_normal_start(const ArgumentList& args, RendererChoice requested, const StartWindowFn& start_window);

// "Başlangıç alındı; pid=…; renderer=…; işletim sistemi=…; mimari=…".
std::string startup_facts_line(int pid, RendererChoice requested, std::string_view os_text);

}  // namespace kantar
