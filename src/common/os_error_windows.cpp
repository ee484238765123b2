// Texts of Win32 and Winsock error codes, in the system's language (Turkish
// on a Turkish Windows), passed on unchanged apart from the line break.
#include "common/os_error.hpp"

#include "common/busy_retry.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "common/utf16.hpp"

namespace kantar {

std::string system_error_text(int error_number) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", length);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    // Some codes have no text (wine has none for several Winsock ones).
    if (text.empty()) return "Windows hata kodu " + std::to_string(error_number);
    return narrow_utf16(text);
}

namespace {

bool read_only(const std::filesystem::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_READONLY);
}

std::atomic<std::uint32_t> g_probe_counter{0};

// Whether the folder refuses us a new file: a probe the system deletes as it
// is closed, so nothing stays behind.
bool folder_takes_no_new_file(const std::filesystem::path& folder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::filesystem::path probe = (folder.empty() ? std::filesystem::path(L".") : folder) /
                                            (L".kantar-yazma-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                             std::to_wstring(g_probe_counter.fetch_add(1)) + L".tmp");
        HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return false;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return code == ERROR_ACCESS_DENIED;
    }
    return false;
}

// "Access denied" that no wait ends. What it cannot tell apart (a folder
// whose rights let us create but not replace) is retried as before.
bool denial_lasts(std::initializer_list<std::filesystem::path> files) {
    for (const auto& file : files)
        if (read_only(file)) return true;
    std::vector<std::filesystem::path> folders;
    for (const auto& file : files) {
        const auto folder = file.parent_path();
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        if (folder_takes_no_new_file(folder)) return true;
        folders.push_back(folder);
    }
    return false;
}

}  // namespace

bool os_error_is_busy(int error_number, std::initializer_list<std::filesystem::path> files) {
    switch (static_cast<DWORD>(error_number)) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return true;
        case ERROR_ACCESS_DENIED:  // also a file whose deletion is still pending
        // ReplaceFileW's own for a replaced or replacement file it could not
        // delete or rename; with a backup name given both keep their names.
        // A read-only target can be behind them as well.
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
            return !denial_lasts(files);
        default:
            return false;
    }
}

}  // namespace kantar
