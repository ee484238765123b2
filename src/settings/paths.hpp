// Where every per-user file of the program lies.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kantar {

// "Merovix" in APPDATA, else XDG_CONFIG_HOME, else $HOME/.config, else ".".
std::filesystem::path settings_dir();
// config.json in the settings folder; never fails, creates nothing.
std::filesystem::path config_file_path();
// Scale 1: config.json; others: scales/<id>.json beside it.
std::filesystem::path scale_config_path(std::uint64_t id);
// Scale 1: logs/ beside config.json; others: scales/<id>/logs.
std::filesystem::path scale_log_dir(std::uint64_t id);
// A settings file's backup: extension "json" becomes "json.bak".
std::filesystem::path backup_path(const std::filesystem::path& target);

}  // namespace kantar
