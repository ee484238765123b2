/*
 * Loads and saves one scale's settings file with a backup beside it. load_config reads and parses
 * the file. When that fails, from_backup tries the backup and otherwise returns defaults, in both
 * cases with a warning. Only a missing file with no readable backup yields defaults silently.
 * save_config runs the save-time checks, then writes atomically, passing the current content on as
 * the backup only when that content parses.
 */
#include "settings/config_file.hpp"

#include "common/try.hpp"
#include "common/utf8_path.hpp"
#include "settings/atomic_file.hpp"
#include "settings/checks.hpp"
#include "settings/file_system.hpp"
#include "settings/paths.hpp"

#include <fmt/format.h>

namespace kantar {
namespace {

// The caller's warning is extended with the backup's outcome, and defaults are returned whenever
// the backup is unreadable or fails to parse.
LoadedConfig from_backup(const std::filesystem::path& bak, const std::string& warning) {
    auto bytes = read_file_limited(bak, kSettingsFileLimit);
    if (!bytes) {
        return {Config{},
                fmt::format("{}. Yedek ayarlar açılamadı ({}): {}", warning, path_to_utf8(bak), bytes.error().text)};
    }
    auto config = parse_config(*bytes);
    if (!config) {
        return {Config{},
                fmt::format("{}. Yedek ayarlar da bozuk ({}): {}", warning, path_to_utf8(bak), config.error())};
    }
    return {std::move(*config), fmt::format("{}. Yedek ayarlar kullanıldı: {}", warning, path_to_utf8(bak))};
}

// A non-empty path that is not only a root.
bool has_parent_folder(const std::filesystem::path& path) {
    return !path.empty() && !(path.has_root_path() && path.relative_path().empty());
}

}  // namespace

LoadedConfig load_config(const std::filesystem::path& path) {
    const auto bak = backup_path(path);
    auto bytes = read_file_limited(path, kSettingsFileLimit);
    if (bytes) {
        auto config = parse_config(*bytes);
        if (config) return {std::move(*config), std::nullopt};
        return from_backup(bak, fmt::format("Ayar dosyası bozuk ({}): {}", path_to_utf8(path), config.error()));
    }
    // A missing file whose backup can still be reached goes to the backup below, not to defaults.
    if (bytes.error().kind == FileErrorKind::NotFound && !os::attributes_readable(bak)) {
        return {Config{}, std::nullopt};  // first start of this scale
    }
    return from_backup(bak, fmt::format("Ayar dosyası açılamadı ({}): {}", path_to_utf8(path), bytes.error().text));
}

std::optional<std::string> valid_backup_bytes(const std::optional<std::string>& current) {
    // A successful parse is enough here; the range rules are not applied to the backup.
    if (current && parse_config(*current)) return current;
    return std::nullopt;
}

std::expected<void, std::string> save_config(const std::filesystem::path& path, const Config& config) {
    // The checks run in this order and the first message wins. Log retention is checked only on
    // save.
    if (auto bad = check_text_fields(config)) return std::unexpected(*bad);
    if (auto bad = validate_serial_settings(config)) return std::unexpected(*bad);
    if (auto bad = validate_http_settings(config)) return std::unexpected(*bad);
    if (auto bad = check_limit(config, LimitedField::LogRetentionDays)) return std::unexpected(*bad);
    if (!has_parent_folder(path)) return std::unexpected("Ayar dosyasının klasörü bulunamadı.");
    if (auto parent = path.parent_path(); !parent.empty()) {
        if (auto made = os::create_directories(parent); !made) {
            return std::unexpected(fmt::format("Ayar klasörü oluşturulamadı: {}", made.error().text));
        }
    }
    const auto text = KANTAR_TRY_VALUE(config_to_pretty_json(config));
    // Text over the limit is refused, since a later load with the same limit would fail to read
    // it.
    if (text.size() > kSettingsFileLimit) return std::unexpected("Ayar dosyası boyut sınırını aşıyor.");

    std::optional<std::string> current;
    // A missing file is the first save and has no backup; any other read error aborts before
    // writing.
    if (auto read = read_file_limited(path, kSettingsFileLimit)) {
        current = std::move(*read);
    } else if (read.error().kind != FileErrorKind::NotFound) {
        return std::unexpected(fmt::format("Eski ayarlar okunamadı: {}", read.error().text));
    }
    auto old_bytes = valid_backup_bytes(current);
    if (auto written = write_atomic_with_backup(path, text, old_bytes, kSettingsFileLimit); !written) {
        return std::unexpected(fmt::format("Ayarlar kaydedilemedi: {}", written.error().text));
    }
    return {};
}

// Returns the path that was written, so the caller can report it.
std::expected<std::filesystem::path, std::string> save_config_at_default_path(const Config& config) {
    auto path = config_file_path();
    KANTAR_TRY(save_config(path, config));
    return path;
}

}  // namespace kantar
