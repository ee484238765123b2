/*
 * Reads, checks and writes the scale catalog. parse_catalog turns bytes into a ScaleCatalog
 * through the JSON node tree, taking either the object form or the two-element array form for the
 * catalog and for each profile. validate_catalog then applies the count, id, name and first-scale
 * rules, and read_catalog_file chains a size-limited read, the parse and the validation.
 * load_catalog_from falls back from the file to its backup and then to the default catalog,
 * attaching a warning to each fallback that follows a failed read. save_catalog validates and
 * serialises, and passes the current file on as the backup only when that file is itself a valid
 * catalog.
 */
#include "settings/catalog.hpp"

#include "common/try.hpp"
#include "common/utf8_path.hpp"
#include "settings/atomic_file.hpp"
#include "settings/file_system.hpp"
#include "settings/json_document.hpp"
#include "settings/paths.hpp"
#include "settings/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace kantar {
namespace {

// Serves both as the upper bound when reading a u64 and as the next_id that can no longer be
// handed out.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// The code-point limit applies to the trimmed name, and the byte limit to the stored name; 320
// bytes is 80 code points of four bytes each.
constexpr std::size_t kMaxNameCodePoints = 80;
constexpr std::size_t kMaxNameBytes = 320;

template <typename T>
using Read = std::expected<T, std::string>;

// Gives, for example, "invalid length 3, expected struct ScaleProfile with 2 elements" at the
// node's position.
std::string invalid_length(std::size_t n, std::string_view expected, json::Position pos) {
    return json::error_at(fmt::format("invalid length {}, expected {}", n, expected), pos);
}

// Object form: both keys required, repeated keys refused, other keys skipped.
// Array form: exactly two values in key order.
template <typename First, typename Second>
Read<std::pair<First, Second>> read_pair(const json::Node& node, std::string_view struct_name,
                                         std::string_view first_key, std::string_view second_key,
                                         Read<First> (*read_first)(const json::Node&),
                                         Read<Second> (*read_second)(const json::Node&)) {
    // In the array form, position alone decides which reader applies, so [id, name] must keep that
    // order.
    if (node.kind == json::Node::Kind::Array) {
        auto expected = fmt::format("{} with 2 elements", struct_name);
        // For example, [1] or [1, "a", 2] is refused before any element is read.
        if (node.items.size() != 2) return std::unexpected(invalid_length(node.items.size(), expected, node.pos));
        auto a = KANTAR_TRY_VALUE(read_first(node.items[0]));
        auto b = KANTAR_TRY_VALUE(read_second(node.items[1]));
        return std::pair{std::move(a), std::move(b)};
    }
    // A string, number, boolean or null is refused here, and the message names what was found.
    if (node.kind != json::Node::Kind::Object) {
        return std::unexpected(
            json::error_at(fmt::format("invalid type: {}, expected {}", json::describe(node), struct_name), node.pos));
    }
    std::optional<First> a;
    std::optional<Second> b;
    // The loop walks by index so that key_pos[m] can point the duplicate error at the repeated key
    // itself.
    for (std::size_t m = 0; m < node.members.size(); ++m) {
        const auto& [key, value] = node.members[m];
        bool is_first = key == first_key;
        // The values of unknown keys are never read, so a bad value under an unknown key does not
        // fail the parse.
        if (!is_first && key != second_key) continue;
        // The repeat is caught before its value is read; {"id":1,"id":2} fails with "duplicate
        // field `id`" at the second key.
        if (is_first ? a.has_value() : b.has_value()) {
            return std::unexpected(json::error_at(fmt::format("duplicate field `{}`", key), node.key_pos[m]));
        }
        if (is_first) {
            a = KANTAR_TRY_VALUE(read_first(value));
        } else {
            b = KANTAR_TRY_VALUE(read_second(value));
        }
    }
    // The first key is checked first, so when both keys are missing the message names the first
    // one.
    if (!a) return std::unexpected(json::error_at(fmt::format("missing field `{}`", first_key), node.pos));
    if (!b) return std::unexpected(json::error_at(fmt::format("missing field `{}`", second_key), node.pos));
    return std::pair{std::move(*a), std::move(*b)};
}

// Any u64 is accepted here, including 0; validate_catalog refuses id 0.
Read<std::uint64_t> read_u64(const json::Node& node) { return json::read_unsigned(node, kU64Max, "u64"); }
Read<std::string> read_name(const json::Node& node) { return json::read_string(node); }

// Reads {"id":…,"name":…} or [id, name]. The name is neither trimmed nor checked at this point.
Read<ScaleProfile> read_profile(const json::Node& node) {
    auto pair = KANTAR_TRY_VALUE(
        read_pair<std::uint64_t, std::string>(node, "struct ScaleProfile", "id", "name", read_u64, read_name));
    return ScaleProfile{pair.first, std::move(pair.second)};
}

// An empty array parses; validate_catalog then refuses it because its count is zero.
Read<std::vector<ScaleProfile>> read_profiles(const json::Node& node) {
    if (node.kind != json::Node::Kind::Array) {
        return std::unexpected(
            json::error_at(fmt::format("invalid type: {}, expected a sequence", json::describe(node)), node.pos));
    }
    std::vector<ScaleProfile> out;
    for (const auto& item : node.items) {
        out.push_back(KANTAR_TRY_VALUE(read_profile(item)));
    }
    return out;
}

// A failed count refuses the name. Emptiness and the 80-code-point cap are measured on the trimmed
// name, while the 320-byte cap and the character check apply to the stored bytes; "  Kantar 2 "
// counts 8 code points but 11 bytes.
bool name_has_valid_form(std::string_view stored, std::string_view trimmed) {
    auto count = code_point_count(trimmed);
    return !trimmed.empty() && count && *count <= kMaxNameCodePoints && stored.size() <= kMaxNameBytes &&
           is_clean_utf8_text(stored);
}

}  // namespace

// next_id starts at 2, so the first scale added receives id 2.
ScaleCatalog default_catalog() { return ScaleCatalog{{ScaleProfile{1, "Kantar 1"}}, 2}; }

std::optional<std::string> validate_catalog(const ScaleCatalog& catalog) {
    // Between 1 and kMaxScales (32) profiles are allowed.
    if (catalog.profiles.empty() || catalog.profiles.size() > kMaxScales) {
        return fmt::format("Kantar sayısı 1 ile {} arasında olmalıdır.", kMaxScales);
    }
    std::vector<std::string> lower_names;
    for (std::size_t i = 0; i < catalog.profiles.size(); ++i) {
        const auto& p = catalog.profiles[i];
        // Every id must be below next_id, which keeps next_id unused; with next_id 3 only ids 1
        // and 2 pass. Each id is then compared with all earlier ones.
        bool id_ok = p.id != 0 && p.id < catalog.next_id;
        for (std::size_t k = 0; id_ok && k < i; ++k) id_ok = catalog.profiles[k].id != p.id;
        if (!id_ok) return "Kantar kimlikleri benzersiz ve geçerli olmalıdır.";

        // Names are compared after trimming and lowercasing, so "Kantar 1" and " kantar 1" clash.
        auto trimmed = trim_unicode_whitespace(p.name);
        std::optional<std::string> lower;
        if (name_has_valid_form(p.name, trimmed)) lower = unicode_lower(trimmed);
        // lower stays empty for a name of the wrong form, so a wrong form and a duplicate give the
        // same message.
        bool name_ok = lower && std::find(lower_names.begin(), lower_names.end(), *lower) == lower_names.end();
        if (!name_ok) return "Kantar adları benzersiz ve 1–80 karakter uzunluğunda olmalıdır.";
        lower_names.push_back(std::move(*lower));
    }
    // This runs only after every profile has passed, so the id and name messages take precedence
    // over this one.
    for (const auto& p : catalog.profiles) {
        if (p.id == 1) return std::nullopt;
    }
    return "İlk kantar listede bulunmalıdır.";
}

std::expected<std::uint64_t, std::string> add_scale_profile(ScaleCatalog& catalog, std::string_view name) {
    // The new id must be below next_id, so once next_id reaches the u64 maximum no further id can
    // follow.
    if (catalog.next_id == kU64Max) return std::unexpected("Yeni kantar kimliği oluşturulamadı.");
    // The new profile goes onto a copy, and the caller's catalog is replaced only after the copy
    // validates; a 33rd scale or a clashing name leaves the catalog untouched.
    ScaleCatalog copy = catalog;
    const std::uint64_t id = catalog.next_id;
    copy.profiles.push_back(ScaleProfile{id, std::string(trim_unicode_whitespace(name))});
    copy.next_id = id + 1;
    if (auto bad = validate_catalog(copy)) return std::unexpected(*bad);
    catalog = std::move(copy);
    return id;
}

// Only the shape is checked here; callers run validate_catalog themselves.
std::expected<ScaleCatalog, std::string> parse_catalog(std::string_view bytes) {
    const auto root = KANTAR_TRY_VALUE(json::parse_document(bytes));
    auto pair = KANTAR_TRY_VALUE(read_pair<std::vector<ScaleProfile>, std::uint64_t>(
        root, "struct ScaleCatalog", "profiles", "next_id", read_profiles, read_u64));
    return ScaleCatalog{std::move(pair.first), pair.second};
}

// ordered_json writes profiles before next_id and id before name, indented by two. By default,
// dump throws on a name that is not valid UTF-8, and that error is returned as text.
[[nodiscard]] std::expected<std::string, std::string> catalog_to_pretty_json(const ScaleCatalog& catalog) {
    nlohmann::ordered_json profiles = nlohmann::ordered_json::array();
    for (const auto& p : catalog.profiles) {
        nlohmann::ordered_json entry;
        entry["id"] = p.id;
        entry["name"] = p.name;
        profiles.push_back(std::move(entry));
    }
    nlohmann::ordered_json j;
    j["profiles"] = std::move(profiles);
    j["next_id"] = catalog.next_id;
    try {
        return j.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(json::library_message(e.what()));
    }
}

// True only when the parse succeeded and no rule failed.
bool catalog_bytes_valid(const std::expected<ScaleCatalog, std::string>& read) {
    return read && !validate_catalog(*read);
}

std::filesystem::path catalog_file_path() { return config_file_path().parent_path() / "profiles.json"; }

std::expected<ScaleCatalog, std::string> read_catalog_file(const std::filesystem::path& path) {
    // Files larger than 32768 bytes are refused before they are parsed.
    auto bytes = read_file_limited(path, kCatalogFileLimit);
    if (!bytes) return std::unexpected(bytes.error().text);
    auto catalog = parse_catalog(*bytes);
    if (!catalog) return catalog;
    if (auto bad = validate_catalog(*catalog)) return std::unexpected(*bad);
    return catalog;
}

LoadedCatalog load_catalog() { return load_catalog_from(catalog_file_path()); }

LoadedCatalog load_catalog_from(const std::filesystem::path& path) {
    const auto bak = backup_path(path);
    // Neither file can be reached, which is treated as a first start: the default catalog is
    // returned without a warning. If either file can be reached, the reads below decide.
    if (!os::attributes_readable(path) && !os::attributes_readable(bak)) return {default_catalog(), std::nullopt};
    auto main = read_catalog_file(path);
    if (main) return {std::move(*main), std::nullopt};
    auto backup = read_catalog_file(bak);
    if (backup) {
        return {std::move(*backup), fmt::format("Kantar listesi okunamadı ({}): {}. Yedek kantar listesi kullanıldı.",
                                                path_to_utf8(path), main.error())};
    }
    // Both files failed, so the warning reports both errors.
    return {default_catalog(),
            fmt::format("Kantar listesi okunamadı ({}): {}. Yedek kantar listesi okunamadı: {}. Varsayılan "
                        "kantar kullanıldı.",
                        path_to_utf8(path), main.error(), backup.error())};
}

std::expected<void, std::string> save_catalog(const std::filesystem::path& path, const ScaleCatalog& catalog) {
    if (auto bad = validate_catalog(catalog)) return std::unexpected(*bad);
    // An empty path, or one that is only a root, has no folder to write into.
    if (path.empty() || (path.has_root_path() && path.relative_path().empty())) {
        return std::unexpected("Kantar listesi klasörü bulunamadı.");
    }
    if (auto parent = path.parent_path(); !parent.empty()) {
        if (auto made = os::create_directories(parent); !made) return std::unexpected(made.error().text);
    }
    const auto text = KANTAR_TRY_VALUE(catalog_to_pretty_json(catalog));
    // Text over the limit is refused, since reading it back with the same limit would fail.
    if (text.size() > kCatalogFileLimit) return std::unexpected("Kantar listesi boyut sınırını aşıyor.");

    std::optional<std::string> current;
    // A missing file means the first save, which has no backup to keep; any other read error stops
    // the save before anything is written.
    if (auto read = read_file_limited(path, kCatalogFileLimit)) {
        current = std::move(*read);
    } else if (read.error().kind != FileErrorKind::NotFound) {
        return std::unexpected(fmt::format("Eski kantar listesi okunamadı: {}", read.error().text));
    }
    std::optional<std::string> old_bytes;
    // Only a current file that parses and validates is passed on; otherwise the backup is left
    // alone, so a corrupt file never replaces a good backup.
    if (current && catalog_bytes_valid(parse_catalog(*current))) old_bytes = std::move(current);
    if (auto written = write_atomic_with_backup(path, text, old_bytes, kCatalogFileLimit); !written) {
        return std::unexpected(fmt::format("Kantar listesi kaydedilemedi: {}", written.error().text));
    }
    return {};
}

[[nodiscard]] std::expected<void, std::string> save_catalog_at_default_path(const ScaleCatalog& catalog) {
    return save_catalog(catalog_file_path(), catalog);
}

}  // namespace kantar
