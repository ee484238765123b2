#include "shell/autostart.hpp"

#include <cstdlib>

#include "common/try.hpp"
#include "shell/desktop_entry.hpp"

namespace kantar {

std::string autostart_command_for(std::string_view program_path) {
    std::string command = quote_exec_argument(program_path);
    command += ' ';
    command += kAutostartArgument;
    return command;
}

std::optional<std::filesystem::path> autostart_file_path() {
    // XDG base folders must be absolute; a relative XDG_CONFIG_HOME is ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "autostart" / kAutostartFileName;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".config" / "autostart" / kAutostartFileName;
    return std::nullopt;
}

std::expected<bool, std::string> sync_autostart() {
    auto stored = read_autostart();
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return false;  // never created here
    auto command = autostart_command();
    if (!command) return std::unexpected(command.error());
    if (**stored == *command) return false;
    KANTAR_TRY(write_autostart(true));
    return true;
}

}  // namespace kantar
