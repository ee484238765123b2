// Start with Windows: the REG_SZ value "PAVRON Kantar" under the current
// user's Run key, holding the quoted program path and "--tray", and Windows'
// own switch for it (StartupApproved), which must not say off while the
// program says on.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "common/exe_path.hpp"
#include "common/os_error.hpp"
#include "common/try.hpp"
#include "common/utf16.hpp"
#include "shell/autostart.hpp"
#include "shell/startup_approved.hpp"

namespace kantar {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::string write_error(LSTATUS code) { return fmt::format(fmt::runtime(kAutostartWriteErrorText), code); }
std::string read_error(LSTATUS code) { return fmt::format(fmt::runtime(kAutostartReadErrorText), code); }

std::wstring value_name() { return widen_utf8(kAutostartEntryName); }

// Whether Windows lets the Run value run: no StartupApproved entry, or one
// that says on.
std::expected<bool, std::string> approved_at_logon(const std::wstring& name) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), RRF_RT_ANY, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return std::unexpected(read_error(rc));
    std::vector<std::uint8_t> data(size);
    rc = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), RRF_RT_ANY, &type, data.data(), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return std::unexpected(read_error(rc));
    data.resize(std::min<std::size_t>(data.size(), size));
    return startup_approved_lets_run(type == REG_BINARY, data);
}

// Writes "on" over an entry that does not say on, as Task Manager does when
// the user enables the program there; none is left as none.
std::expected<void, std::string> approve_at_logon(const std::wstring& name) {
    if (auto approved = approved_at_logon(name); approved && *approved) return {};
    const LSTATUS rc = RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), REG_BINARY,
                                       kStartupApprovedOn.data(), static_cast<DWORD>(kStartupApprovedOn.size()));
    if (rc != ERROR_SUCCESS) return std::unexpected(write_error(rc));
    return {};
}

}  // namespace

// A Windows path cannot hold a double quote, so quoting it is enough.
std::string autostart_command_for(std::string_view program_path) {
    return fmt::format("\"{}\" {}", program_path, kAutostartArgument);
}

std::expected<std::string, std::string> autostart_command() {
    auto exe = running_exe_path();
    if (!exe) return std::unexpected(fmt::format(fmt::runtime(kExePathErrorText), system_error_text(exe.error())));
    return autostart_command_for(narrow_utf16(*exe));
}

std::expected<void, std::string> write_autostart(bool enabled) {
    const std::wstring name = value_name();
    if (!enabled) {
        const LSTATUS rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str());
        if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return {};
        return std::unexpected(write_error(rc));
    }
    const std::wstring data = widen_utf8(KANTAR_TRY_VALUE(autostart_command()));
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LSTATUS rc = RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), REG_SZ, data.c_str(), bytes);
    if (rc != ERROR_SUCCESS) return std::unexpected(write_error(rc));
    return approve_at_logon(name);
}

std::expected<std::optional<std::string>, std::string> read_autostart() {
    const std::wstring name = value_name();
    DWORD size = 0;
    LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return std::optional<std::string>{};
    if (rc != ERROR_SUCCESS) return std::unexpected(read_error(rc));
    std::wstring data((size + sizeof(wchar_t) - 1) / sizeof(wchar_t), L'\0');
    DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    rc = RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, data.data(), &got);
    if (rc != ERROR_SUCCESS) return std::unexpected(read_error(rc));
    data.resize(std::min<std::size_t>(data.size(), got / sizeof(wchar_t)));
    if (auto nul = data.find(L'\0'); nul != std::wstring::npos) data.resize(nul);
    // Switched off in Task Manager: Windows will not start it, so it is not on.
    if (!KANTAR_TRY_VALUE(approved_at_logon(name))) return std::optional<std::string>{};
    return std::optional<std::string>{narrow_utf16(data)};
}

}  // namespace kantar
