// The command line as the program reads it: whole-argument options, the first
// occurrence wins, a value that begins with "--" counts as missing.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/renderer_choice.hpp"

namespace kantar {

// The process arguments after the program name, as the bytes the system gave.
using ArgumentList = std::vector<std::string>;

inline constexpr std::string_view kOptionCheckRuntime = "--check-runtime";
inline constexpr std::string_view kOptionRenderer = "--renderer";
inline constexpr std::string_view kOptionDiagnose = "--diagnose";
inline constexpr std::string_view kOptionCheckGraphics = "--check-graphics";
inline constexpr std::string_view kOptionDiagnosticOutput = "--diagnostic-output";
inline constexpr std::string_view kOptionGraphicsFallback = "--graphics-fallback";
inline constexpr std::string_view kOptionTray = "--tray";
inline constexpr std::string_view kOptionTestProfile = "--test-profile";

// Process exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;  // bad renderer option, unusable report path, report not written
inline constexpr int kExitWatchdog = 124;

ArgumentList make_argument_list(int argc, const char* const* argv);
// The process's own arguments after the program name. Windows reads them as
// UTF-16 from the system's command line (CommandLineToArgvW) and makes them
// UTF-8, since the narrow argv loses what the code page cannot hold ("ğ");
// Linux takes argv as it is.
ArgumentList process_argument_list(int argc, const char* const* argv);

// True when one whole argument equals `option`.
bool has_argument(const ArgumentList& args, std::string_view option);

// Bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Absent (nullopt), or the value in its raw form, or a message text.
struct OptionMessage {
    std::string text;
};
using OptionValue = std::optional<std::variant<std::string, OptionMessage>>;
OptionValue option_value(const ArgumentList& args, std::string_view option);

// The value as a path (UTF-8 text, as the arguments are), or nullopt when the
// option is absent or its value is missing.
std::optional<std::filesystem::path> path_option(const ArgumentList& args, std::string_view option);

[[nodiscard]] std::expected<RendererChoice, std::string> parse_renderer_choice(std::string_view text);
// "--renderer": absent gives Auto.
[[nodiscard]] std::expected<RendererChoice, std::string> renderer_option(const ArgumentList& args);

}  // namespace kantar
