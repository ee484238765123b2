// The Windows version name and build number from
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion.
#include <windows.h>

#include <fmt/format.h>

#include "common/utf16.hpp"
#include "runtime/os_info.hpp"

namespace kantar {

std::optional<std::string> read_hklm_string(const std::filesystem::path& sub_key, std::string_view name) {
    // The name is widened to UTF-16 for the wide registry call.
    const std::wstring value = widen_utf8(name);
    // 512 zeroed bytes: 256 wide characters, the terminator included.
    wchar_t buffer[256] = {};
    // The size is in bytes; a longer value, or a value that is not REG_SZ, makes the call fail,
    // and the result counts as absent.
    DWORD size = sizeof buffer;
    const LSTATUS rc =
        RegGetValueW(HKEY_LOCAL_MACHINE, sub_key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    std::size_t length = 0;
    while (length < std::size(buffer) && buffer[length] != L'\0') ++length;
    return narrow_utf16(std::wstring_view(buffer, length));
}

std::string operating_system_text(const std::filesystem::path& source) {
    // DisplayVersion is preferred, with ReleaseId as the fallback when it is absent.
    std::optional<std::string> version = read_hklm_string(source, "DisplayVersion");
    if (!version) version = read_hklm_string(source, "ReleaseId");
    const std::optional<std::string> build = read_hklm_string(source, "CurrentBuildNumber");
    return fmt::format("Windows; sürüm={}; build={}", version.value_or(std::string(kUnknownText)),
                       build.value_or(std::string(kUnknownText)));
}

std::string operating_system_text() { return operating_system_text(path_from_utf8(kWindowsVersionKey)); }

// Always "x86_64" on Windows, whatever the build target.
std::string_view architecture_name() { return "x86_64"; }

std::string_view operating_system_family() { return "windows"; }

}  // namespace kantar
