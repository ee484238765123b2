// The operations that change the fleet: add, remove, rename, names typed for
// several scales, selection, the catalog save and the unsaved-changes test.
// Each that can fail returns nothing or one Turkish message and leaves the
// fleet as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/fleet/fleet.hpp"

namespace kantar {

using FleetResult = std::optional<std::string>;  // nothing on success, else the message

inline constexpr std::string_view kNoFreeIdText = "Yeni kantar kimliği oluşturulamadı.";
inline constexpr std::string_view kNoFreeNameText = "Kantar adı oluşturulamadı.";
inline constexpr std::string_view kNoFreePortText = "Boş HTTP portu bulunamadı.";
inline constexpr std::string_view kFirstScaleText = "İlk kantar silinemez; adı ve ayarları değiştirilebilir.";
inline constexpr std::string_view kStopBeforeRemoveText =
    "Kantarı kaldırmadan önce seri bağlantıyı ve HTTP sunucusunu durdurun.";

FleetResult add_scale(FleetApp& app);
FleetResult remove_selected_scale(FleetApp& app);
FleetResult rename_selected_scale(FleetApp& app);
bool commit_pending_names(FleetApp& app);
void commit_selected_name(FleetApp& app);
void select_scale(FleetApp& app, std::size_t index);

// scale 1's own path for id 1, else scales/<id>.json beside it.
std::filesystem::path scale_settings_path(std::span<const std::unique_ptr<ScaleSlot>> slots, std::uint64_t id);
FleetResult save_profiles(std::span<const std::unique_ptr<ScaleSlot>> slots, const ScaleCatalog& catalog);
std::string first_profile_name(const std::vector<ScaleProfile>& profiles);
bool scale_has_unsaved_changes(const FleetApp& app, std::size_t index);

// Pieces of add_scale, exposed for their own tests.
// The first id from next_id whose settings file and backup are both absent.
std::optional<std::uint64_t> choose_free_scale_id(std::span<const std::unique_ptr<ScaleSlot>> slots,
                                                  std::uint64_t next_id);
// "Kantar {n}" from n = id on, the first no profile has (ASCII case folded).
std::optional<std::string> choose_free_scale_name(const std::vector<ScaleProfile>& profiles, std::uint64_t id);
// The smallest port from 8080 that no scale binds, holds, saved, drafts or runs.
std::optional<std::uint16_t> choose_free_http_port(std::span<const std::unique_ptr<ScaleSlot>> slots);
// Byte length equal and equal after folding A-Z.
bool same_scale_name(std::string_view a, std::string_view b);
// Leading and trailing Unicode white space removed.
std::string trimmed_name(std::string_view text);

}  // namespace kantar
