#include "common/exe_path.hpp"

#include <windows.h>

namespace kantar {

std::expected<std::wstring, int> running_exe_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::unexpected(static_cast<int>(GetLastError()));
        // A full buffer may have cut the path short: try again with more room.
        if (n < path.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return std::unexpected(static_cast<int>(ERROR_INSUFFICIENT_BUFFER));
        path.resize(path.size() * 2);
    }
}

}  // namespace kantar
