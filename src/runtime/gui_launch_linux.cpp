/*
 * Finds the program's executable by reading the /proc/self/exe link; readlink adds no terminator,
 * so the path is built from the returned length n.
 */
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "runtime/gui_launch.hpp"

namespace kantar {

std::expected<CurrentExeCommand, std::string> command_for_current_exe() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::unexpected(std::system_category().message(errno));
    return CurrentExeCommand{std::string(exe, static_cast<std::size_t>(n))};
}

}  // namespace kantar
