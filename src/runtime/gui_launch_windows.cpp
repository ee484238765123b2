/*
 * Takes the running executable's UTF-16 path and narrows it to UTF-8; a failure yields the
 * system's error text.
 */
#include "common/exe_path.hpp"
#include "common/os_error.hpp"
#include "common/utf16.hpp"
#include "runtime/gui_launch.hpp"

namespace kantar {

std::expected<CurrentExeCommand, std::string> command_for_current_exe() {
    auto exe = running_exe_path();
    if (!exe) return std::unexpected(system_error_text(exe.error()));
    return CurrentExeCommand{narrow_utf16(*exe)};
}

}  // namespace kantar
