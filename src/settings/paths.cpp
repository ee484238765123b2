/*
 * Builds the per-user paths from environment variables without touching the disk. Scale 1 keeps
 * config.json and a logs folder beside it, while every other scale gets its own file and logs
 * folder under scales/.
 */
#include "settings/paths.hpp"

#include "common/utf8_path.hpp"
#include "settings/file_system.hpp"

#include <string>

namespace kantar {

std::filesystem::path settings_dir() {
    std::filesystem::path base;
    if (auto v = os::environment_path("APPDATA"))
        base = *v;
    else if (auto x = os::environment_path("XDG_CONFIG_HOME"))
        base = *x;
    else if (auto h = os::environment_path("HOME"))
        base = *h / ".config";
    else
        base = ".";
    // With HOME=/home/u and neither of the other variables set, the result is
    // /home/u/.config/Merovix.
    return base / "Merovix";
}

std::filesystem::path config_file_path() { return settings_dir() / "config.json"; }

std::filesystem::path scale_config_path(std::uint64_t id) {
    auto cfg = config_file_path();
    if (id == 1) return cfg;
    return cfg.parent_path() / "scales" / path_from_utf8(std::to_string(id) + ".json");
}

std::filesystem::path scale_log_dir(std::uint64_t id) {
    auto dir = config_file_path().parent_path();
    if (id == 1) return dir / "logs";
    return dir / "scales" / path_from_utf8(std::to_string(id)) / "logs";
}

std::filesystem::path backup_path(const std::filesystem::path& target) {
    auto p = target;
    // Only the last extension is replaced, so scales/2.json becomes scales/2.json.bak.
    p.replace_extension(".json.bak");
    return p;
}

}  // namespace kantar
