// The scale catalog: which scales this installation serves (id and name) and
// the next id to hand out, stored in profiles.json with a backup.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kantar {

inline constexpr std::uint64_t kCatalogFileLimit = 32768;
inline constexpr std::size_t kMaxScales = 32;

struct ScaleProfile {
    std::uint64_t id = 0;
    std::string name;
    bool operator==(const ScaleProfile&) const = default;
};

struct ScaleCatalog {
    std::vector<ScaleProfile> profiles;
    std::uint64_t next_id = 0;
    bool operator==(const ScaleCatalog&) const = default;
};

struct [[nodiscard]] LoadedCatalog {
    ScaleCatalog catalog;
    std::optional<std::string> warning;
};

ScaleCatalog default_catalog();
// Nothing, or the first failing rule's message.
std::optional<std::string> validate_catalog(const ScaleCatalog& catalog);
// Appends a scale with the trimmed name; its id, or a message (catalog unchanged).
[[nodiscard]] std::expected<std::uint64_t, std::string> add_scale_profile(ScaleCatalog& catalog, std::string_view name);

// The JSON form, object or array, read strictly (not validated).
[[nodiscard]] std::expected<ScaleCatalog, std::string> parse_catalog(std::string_view bytes);
std::expected<std::string, std::string> catalog_to_pretty_json(const ScaleCatalog& catalog);
bool catalog_bytes_valid(const std::expected<ScaleCatalog, std::string>& read);

// profiles.json beside config.json.
std::filesystem::path catalog_file_path();
// The valid catalog in that file, or an error text.
[[nodiscard]] std::expected<ScaleCatalog, std::string> read_catalog_file(const std::filesystem::path& path);
// Never fails: the file, else its backup, else the default catalog.
LoadedCatalog load_catalog();
LoadedCatalog load_catalog_from(const std::filesystem::path& path);
[[nodiscard]] std::expected<void, std::string> save_catalog(const std::filesystem::path& path,
                                                            const ScaleCatalog& catalog);
std::expected<void, std::string> save_catalog_at_default_path(const ScaleCatalog& catalog);

}  // namespace kantar
