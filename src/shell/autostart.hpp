// Start at login, hidden in the tray: one entry holding the quoted program
// path and "--tray". On Windows it is the value "PAVRON Kantar" of the current
// user's Run key; on Linux the XDG autostart file
// $XDG_CONFIG_HOME/autostart/pavron-kantar.desktop (default ~/.config).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kantar {

inline constexpr std::string_view kAutostartEntryName = "PAVRON Kantar";
inline constexpr std::string_view kAutostartFileName = "pavron-kantar.desktop";
inline constexpr std::string_view kAutostartArgument = "--tray";

inline constexpr std::string_view kExePathErrorText = "EXE yolu okunamadı: {}";
inline constexpr std::string_view kAutostartWriteErrorText = "Başlangıç kaydı değiştirilemedi (hata {}).";
inline constexpr std::string_view kAutostartReadErrorText = "Başlangıç kaydı okunamadı (hata {}).";
// How the callers word the outcome for the user.
inline constexpr std::string_view kAutostartMovedText = "Windows başlangıç kaydı programın yeni konumuna güncellendi.";
inline constexpr std::string_view kAutostartEnabledText = "Program Windows açılışında tepside başlayacak.";
inline constexpr std::string_view kAutostartDisabledText = "Windows açılışında başlatma kapatıldı.";

// The command for a program at `program_path`: the path as one quoted
// argument (escaped so no character of it can change what runs), a blank and
// "--tray". For a plain path this reads "\"/path\" --tray".
std::string autostart_command_for(std::string_view program_path);
// The command for the running program, or "EXE yolu okunamadı: {}".
[[nodiscard]] std::expected<std::string, std::string> autostart_command();

// Linux: where the entry lives; nothing when neither XDG_CONFIG_HOME nor HOME is set.
std::optional<std::filesystem::path> autostart_file_path();

// Enabled: writes the entry with the current command (on Windows also marking
// it on where Task Manager switched it off); disabled: removes it (a missing
// entry is success).
[[nodiscard]] std::expected<void, std::string> write_autostart(bool enabled);
// The stored command, or nothing when there is no entry (or the desktop has
// hidden it; on Windows: Task Manager has switched it off).
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_autostart();
// Rewrites an existing entry that differs from the current command; never
// creates one. True when it changed.
[[nodiscard]] std::expected<bool, std::string> sync_autostart();

}  // namespace kantar
