/*
 * The fleet's scale management: adding, removing and renaming scales, and the unsaved-change
 * checks used before leaving. Each catalog change is made on a copy, saved through save_profiles,
 * and only then moved into the FleetApp, so a failed save leaves the app as it was. A new scale
 * gets the first id whose settings file and its backup are both absent. It also gets a "Kantar N"
 * name that no profile holds under ASCII case folding, and the lowest port from 8080 up that no
 * slot uses. Whenever the slot list changes, publish_reservations is called with the new list.
 */
#include "app/fleet/management.hpp"

#include <limits>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/controller/reservations.hpp"
#include "app/controller/save_apply.hpp"
#include "common/utf8_path.hpp"
#include "settings/config_file.hpp"
#include "settings/paths.hpp"
#include "settings/text.hpp"

namespace kantar {

namespace {

// Upper bound that stops the id and name searches before the counter would wrap to zero.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kFirstHttpPort = 8080;
constexpr std::uint32_t kLastHttpPort = 65535;

// Anything that cannot be looked at counts as absent, as the id rule says.
bool path_found(const std::filesystem::path& p) {
    // symlink_status examines the link itself, so a dangling symlink still counts as found.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(p, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

// Only A to Z are lowered; bytes of multibyte UTF-8 letters are compared unchanged, so "Ç" and "ç"
// differ.
char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Returns null when the index is past the catalog, so callers cope with slots and profiles being
// out of step.
const std::string* catalog_name_of(const FleetApp& app, std::size_t index) {
    if (index >= app.catalog.profiles.size()) return nullptr;
    return &app.catalog.profiles[index].name;
}

}  // namespace

std::string trimmed_name(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// A byte-by-byte comparison with ASCII folding, e.g. "KANTAR 2" matches "kantar 2"; texts of
// different byte length never match.
bool same_scale_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    return true;
}

// Scale 1 uses slot 0's config_path; any other id lives beside it, e.g. id 7 gives
// <dir>/scales/7.json. The slot list must not be empty.
std::filesystem::path scale_settings_path(std::span<const std::unique_ptr<ScaleSlot>> slots, std::uint64_t id) {
    const std::filesystem::path& first = slots.front()->config_path;
    if (id == 1) return first;
    return first.parent_path() / "scales" / path_from_utf8(std::to_string(id) + ".json");
}

// The catalog goes to the default location when scale 1 uses the default config path, otherwise to
// profiles.json beside it; nullopt means success.
FleetResult save_profiles(std::span<const std::unique_ptr<ScaleSlot>> slots, const ScaleCatalog& catalog) {
    const std::filesystem::path& first = slots.front()->config_path;
    auto saved = first == config_file_path() ? save_catalog_at_default_path(catalog)
                                             : save_catalog(first.parent_path() / "profiles.json", catalog);
    if (!saved) return saved.error();
    return std::nullopt;
}

std::string first_profile_name(const std::vector<ScaleProfile>& profiles) {
    return profiles.empty() ? std::string() : profiles.front().name;
}

// With next_id 3, if scales/3.json or its backup exists, 4 is tried, and so on; nullopt comes only
// after kU64Max itself was taken.
std::optional<std::uint64_t> choose_free_scale_id(std::span<const std::unique_ptr<ScaleSlot>> slots,
                                                  std::uint64_t next_id) {
    for (std::uint64_t candidate = next_id;; ++candidate) {
        const auto path = scale_settings_path(slots, candidate);
        if (!path_found(path) && !path_found(backup_path(path))) return candidate;
        if (candidate == kU64Max) return std::nullopt;
    }
}

// Starts at the new id, so with id 5 and "kantar 5" already present the result is "Kantar 6".
std::optional<std::string> choose_free_scale_name(const std::vector<ScaleProfile>& profiles, std::uint64_t id) {
    for (std::uint64_t n = id;; ++n) {
        std::string name = fmt::format("Kantar {}", n);
        bool taken = false;
        for (const auto& p : profiles) {
            if (same_scale_name(p.name, name)) {
                taken = true;
                break;
            }
        }
        if (!taken) return name;
        if (n == kU64Max) return std::nullopt;
    }
}

// One flag per port, indexed directly. Bound, held, saved, draft and running ports all count, so a
// port typed into an unsaved draft is not offered again.
std::optional<std::uint16_t> choose_free_http_port(std::span<const std::unique_ptr<ScaleSlot>> slots) {
    std::vector<bool> used(kLastHttpPort + 1, false);
    auto mark = [&](std::optional<std::uint16_t> port) {
        if (port) used[*port] = true;
    };
    for (const auto& s : slots) {
        mark(s->bound_http_port);
        mark(s->held_http_port);
        mark(s->saved.http_port);
        mark(s->draft.http_port);
        if (s->http.running) mark(s->http.running->http_port);
    }
    // The 32-bit counter lets the loop end after 65535 instead of wrapping.
    for (std::uint32_t port = kFirstHttpPort; port <= kLastHttpPort; ++port)
        if (!used[port]) return static_cast<std::uint16_t>(port);
    return std::nullopt;
}

// Each failure before the catalog is swapped in returns early and leaves app untouched.
FleetResult add_scale(FleetApp& app) {
    ScaleCatalog copy = app.catalog;

    auto id = choose_free_scale_id(app.slots, copy.next_id);
    if (!id) return std::string(kNoFreeIdText);
    // The copy's next_id is moved to the free id before add_scale_profile, which returns the id
    // actually used.
    copy.next_id = *id;

    auto name = choose_free_scale_name(copy.profiles, *id);
    if (!name) return std::string(kNoFreeNameText);

    auto added = add_scale_profile(copy, *name);
    if (!added) return added.error();
    const std::uint64_t new_id = *added;

    auto port = choose_free_http_port(app.slots);
    if (!port) return std::string(kNoFreePortText);

    Config settings;
    settings.http_port = *port;
    const auto path = scale_settings_path(app.slots, new_id);
    if (auto saved = save_config(path, settings); !saved) return saved.error();
    // The settings file stays when this fails, so the id is skipped next time.
    if (auto failed = save_profiles(app.slots, copy)) return failed;

    // The new slot is given the same reservations and fleet objects as scale 1.
    auto slot = std::make_unique<ScaleSlot>(new_id, app.test_profile, path, slot_options_for(app.options, new_id));
    slot->reservations = app.scale1().reservations;
    slot->fleet = app.scale1().fleet;

    app.catalog = std::move(copy);
    app.slots.push_back(std::move(slot));
    publish_reservations(app.slots);
    // select_scale stores the previous selection's name draft before switching; the new scale then
    // opens on its serial connection page.
    select_scale(app, app.slots.size() - 1);
    app.slots.back()->ui.page = Page::SerialConnection;
    app.manage_open = false;
    return std::nullopt;
}

// Scale 1 cannot be removed, and a scale whose serial or HTTP worker is running or stopping is
// refused.
FleetResult remove_selected_scale(FleetApp& app) {
    ScaleSlot& slot = *app.slots[app.selected];
    if (slot.scale_id == 1) return std::string(kFirstScaleText);
    if (slot.serial.handle || slot.http.handle || slot.serial.stopping || slot.http.stopping)
        return std::string(kStopBeforeRemoveText);

    ScaleCatalog copy = app.catalog;
    // Slot i belongs to profiles[i], so the selected index names the profile to drop.
    copy.profiles.erase(copy.profiles.begin() + static_cast<std::ptrdiff_t>(app.selected));
    if (auto failed = save_profiles(app.slots, copy)) return failed;

    // The id is read before the erase, because the erase destroys the slot that slot refers to.
    const std::uint64_t id = slot.scale_id;
    app.slots.erase(app.slots.begin() + static_cast<std::ptrdiff_t>(app.selected));
    app.pending_names.erase(id);
    app.catalog = std::move(copy);
    // Selection falls back to scale 1, restoring its pending name draft if one exists.
    app.selected = 0;
    if (auto it = app.pending_names.find(1); it != app.pending_names.end())
        app.name_draft = it->second;
    else
        app.name_draft = first_profile_name(app.catalog.profiles);
    app.remove_open = false;
    publish_reservations(app.slots);
    return std::nullopt;
}

// Stores the trimmed draft, then replaces the draft with the stored name and drops that scale's
// pending entry.
FleetResult rename_selected_scale(FleetApp& app) {
    ScaleCatalog copy = app.catalog;
    copy.profiles[app.selected].name = trimmed_name(app.name_draft);
    if (auto failed = save_profiles(app.slots, copy)) return failed;
    app.catalog = std::move(copy);
    app.name_draft = app.catalog.profiles[app.selected].name;
    app.pending_names.erase(app.slots[app.selected]->scale_id);
    return std::nullopt;
}

// Keeps the untrimmed draft as pending only while its trimmed form differs from the stored name,
// so a draft that only adds spaces is not pending.
void commit_selected_name(FleetApp& app) {
    const std::uint64_t id = app.slots[app.selected]->scale_id;
    if (trimmed_name(app.name_draft) != app.catalog.profiles[app.selected].name)
        app.pending_names[id] = app.name_draft;
    else
        app.pending_names.erase(id);
}

// Out-of-range indexes are ignored; the current draft is committed first so switching scales keeps
// unsaved edits.
void select_scale(FleetApp& app, std::size_t index) {
    if (index >= app.slots.size()) return;
    commit_selected_name(app);
    app.selected = index;
    const std::uint64_t id = app.slots[index]->scale_id;
    if (auto it = app.pending_names.find(id); it != app.pending_names.end())
        app.name_draft = it->second;
    else
        app.name_draft = app.catalog.profiles[index].name;
    app.remove_open = false;
}

// Pending names are written in one catalog save first; if that fails the message is set and no
// settings are saved.
bool commit_pending_names(FleetApp& app) {
    commit_selected_name(app);
    if (!app.pending_names.empty()) {
        ScaleCatalog copy = app.catalog;
        // Bounded by both sizes in case slots and profiles differ in count.
        for (std::size_t i = 0; i < copy.profiles.size() && i < app.slots.size(); ++i) {
            auto it = app.pending_names.find(app.slots[i]->scale_id);
            if (it != app.pending_names.end()) copy.profiles[i].name = trimmed_name(it->second);
        }
        if (auto failed = save_profiles(app.slots, copy)) {
            app.message = std::move(failed);
            return false;
        }
        app.catalog = std::move(copy);
        app.pending_names.clear();
        app.name_draft = app.catalog.profiles[app.selected].name;
    }
    bool all_saved = true;
    std::vector<ScaleSlot*> saved_now;
    std::vector<std::string> stopped_names;
    for (std::size_t i = 0; i < app.slots.size(); ++i) {
        ScaleSlot& slot = *app.slots[i];
        if (!has_unsaved_changes(slot)) continue;
        // Leaving: save only; restarting workers that are about to stop is wasted.
        if (save_and_apply(slot, false)) {
            saved_now.push_back(&slot);
            continue;
        }
        all_saved = false;
        // Refused without a word: the user must learn why, or retries forever.
        if (slot.fatal_error) {
            const std::string* name = catalog_name_of(app, i);
            // Falls back to "Kantar <id>" when the catalog has no entry for this slot.
            stopped_names.push_back(name ? *name : fmt::format("Kantar {}", slot.scale_id));
        }
    }
    // The message is cleared when no scale with a fatal error blocked saving.
    if (stopped_names.empty())
        app.message.reset();
    else
        app.message = fmt::format(
            "Kontrolü durdurulan kantar kaydedilemez: {}. Değişikliklerini bırakmak için Kaydetmeden çık ile çıkın.",
            fmt::join(stopped_names, ", "));
    // The program goes on after all: what was saved runs as "Kaydet ve uygula" would run it.
    if (!all_saved)
        for (ScaleSlot* slot : saved_now) apply_saved_settings(*slot);
    // False means at least one scale still holds unsaved settings.
    return all_saved;
}

// Settings changes, or a name edit: the selected scale compares its live draft, others their
// pending entry, both trimmed before comparing.
bool scale_has_unsaved_changes(const FleetApp& app, std::size_t index) {
    if (index >= app.slots.size()) return false;
    const ScaleSlot& slot = *app.slots[index];
    if (has_unsaved_changes(slot)) return true;
    const std::string* stored = catalog_name_of(app, index);
    if (!stored) return false;
    if (index == app.selected) return trimmed_name(app.name_draft) != *stored;
    auto it = app.pending_names.find(slot.scale_id);
    return it != app.pending_names.end() && trimmed_name(it->second) != *stored;
}

}  // namespace kantar
