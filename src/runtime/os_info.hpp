// Facts of the machine for the first start-up line. Linux stands in for the
// registry's version key with /etc/os-release and the kernel release.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kantar {

inline constexpr std::string_view kOsReleasePath = "/etc/os-release";
inline constexpr std::string_view kUnknownText = "bilinmiyor";

// The value `name` of an os-release style file (KEY=value lines, the value
// possibly quoted) at `sub_key`, invalid UTF-8 replaced by U+FFFD; absent when
// the file or the key is missing. An empty value gives an empty text.
std::optional<std::string> read_hklm_string(const std::filesystem::path& sub_key, std::string_view name);

// The kernel release from uname, or absent.
std::optional<std::string> kernel_release();

// "Linux; sürüm={VERSION_ID, else VERSION_CODENAME, else bilinmiyor}; build={kernel release, else bilinmiyor}".
std::string operating_system_text(const std::filesystem::path& os_release = kOsReleasePath);

// The machine architecture named as the start-up lines name it.
std::string_view architecture_name();

}  // namespace kantar
