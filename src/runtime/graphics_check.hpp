// The parent's side of the graphics self-check: children of the program try
// the renderers one after the other and answer through a report file; the
// check at start picks the renderer, "--diagnose" shows the outcome.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/renderer_choice.hpp"

namespace kantar {

// The order in which the check tries the renderers (a failed start falls
// back in the same order).
inline constexpr std::array<RendererChoice, 3> kCheckOrder = {RendererChoice::OpenGl, RendererChoice::Direct3d,
                                                              RendererChoice::Software};

// The parent kills a child still running after more than this many whole seconds.
inline constexpr int kCheckChildLimitSeconds = 24;

// 0 passed, 1 failed, 2 a report could not be written. Auto runs the
// children; any other choice the check window in this process.
// `while_first_child_runs`, when given, runs once while the first child
// draws (start-up work that touches no graphics driver).
int run_graphics_check(RendererChoice choice, const std::filesystem::path& report, bool startup_log,
                       const std::function<void()>& while_first_child_runs = {});

// One renderer's try judged from the child's outcome and the report it left:
// no reason for a pass, else "{failure}; {report reason}" or whichever exists.
[[nodiscard]] std::optional<std::string> check_try_reason(const std::expected<void, std::string>& outcome,
                                                          const std::expected<std::string, std::string>& report_bytes,
                                                          RendererChoice renderer);

// The outcome as the log line shows it: Ok(()) or Err("text") with quotes,
// backslashes and control characters escaped.
std::string outcome_debug_text(const std::expected<void, std::string>& outcome);

std::filesystem::path startup_report_path();     // graphics-startup-{pid}.json
std::filesystem::path latest_report_path();      // graphics-latest.json
std::filesystem::path diagnostic_report_path();  // graphics-diagnostic.json

// The check at start: the renderer that passed, or the exit code after the failure box.
[[nodiscard]] std::expected<RendererChoice, int> run_startup_check(
    const std::function<void()>& while_first_child_runs = {});

// "--diagnose" with the command line's choice: the check, its box, its result.
int run_diagnosis(RendererChoice choice);

}  // namespace kantar
