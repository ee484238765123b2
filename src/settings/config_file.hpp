// Loading and saving one scale's settings file, with the backup and default
// fallbacks on load and every check before a save.
#pragma once

#include "settings/config.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace kantar {

inline constexpr std::uint64_t kSettingsFileLimit = 65536;

struct [[nodiscard]] LoadedConfig {
    Config config;
    std::optional<std::string> warning;  // set whenever the backup or the defaults were used
};

// Never fails: the file, else its backup, else the defaults.
LoadedConfig load_config(const std::filesystem::path& path);
// Checks the record, then replaces the file, keeping a readable former file as the backup.
[[nodiscard]] std::expected<void, std::string> save_config(const std::filesystem::path& path, const Config& config);
// save_config at config_file_path(); that path on success.
[[nodiscard]] std::expected<std::filesystem::path, std::string> save_config_at_default_path(const Config& config);
// The bytes when they read as a settings file, else nothing.
std::optional<std::string> valid_backup_bytes(const std::optional<std::string>& current);

}  // namespace kantar
