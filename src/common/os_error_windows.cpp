// Texts of Win32 and Winsock error codes, in the system's language (Turkish
// on a Turkish Windows), passed on unchanged apart from the line break.
#include "common/os_error.hpp"

#include "common/busy_retry.hpp"

#include <windows.h>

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

bool os_error_is_busy(int error_number) {
    switch (static_cast<DWORD>(error_number)) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_ACCESS_DENIED:  // also a file whose deletion is still pending
        case ERROR_LOCK_VIOLATION:
        // ReplaceFileW's own for a replaced or replacement file it could not
        // delete or rename; with a backup name given both keep their names.
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
            return true;
        default:
            return false;
    }
}

}  // namespace kantar
