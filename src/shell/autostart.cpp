// What both platforms share: an entry is only brought up to date, never created.
#include "shell/autostart.hpp"

#include "common/try.hpp"

namespace kantar {

std::expected<bool, std::string> sync_autostart() {
    const auto stored = KANTAR_TRY_VALUE(read_autostart());
    if (!stored) return false;  // never created here
    if (*stored == KANTAR_TRY_VALUE(autostart_command())) return false;
    KANTAR_TRY(write_autostart(true));
    return true;
}

}  // namespace kantar
