// What both platforms share: an entry is only brought up to date, never created.
#include "shell/autostart.hpp"

#include "common/try.hpp"

namespace kantar {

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
