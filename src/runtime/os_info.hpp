// Facts of the machine for the first start-up line: on Windows from the
// registry's version key; Linux stands in for it with /etc/os-release and the
// kernel release.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kantar {

inline constexpr std::string_view kOsReleasePath = "/etc/os-release";
inline constexpr std::string_view kWindowsVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr std::string_view kUnknownText = "bilinmiyor";

// Windows: the string value `name` under HKEY_LOCAL_MACHINE\`sub_key` (at
// most 255 characters), absent for a missing key or value, another type or a
// longer text. Linux: the value `name` of an os-release style file (KEY=value
// lines, the value possibly quoted) at `sub_key`, absent when the file or the
// key is missing. Invalid text becomes U+FFFD; an empty value gives an empty text.
std::optional<std::string> read_hklm_string(const std::filesystem::path& sub_key, std::string_view name);

// The kernel release from uname, or absent.
std::optional<std::string> kernel_release();

// Windows, from the registry key `source` under HKEY_LOCAL_MACHINE:
// "Windows; sürüm={DisplayVersion, else ReleaseId, else bilinmiyor}; build={CurrentBuildNumber, else bilinmiyor}".
// Linux, from the os-release file `source`:
// "Linux; sürüm={VERSION_ID, else VERSION_CODENAME, else bilinmiyor}; build={kernel release, else bilinmiyor}".
std::string operating_system_text(const std::filesystem::path& source);
// The running machine's text (kWindowsVersionKey, or kOsReleasePath).
std::string operating_system_text();

// The machine architecture named as the start-up lines name it.
std::string_view architecture_name();

// The operating system's family as the window's start line names it
// ("windows", "linux"), not the full text above.
std::string_view operating_system_family();

}  // namespace kantar
