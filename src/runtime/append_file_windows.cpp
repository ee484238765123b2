// FILE_APPEND_DATA puts every write at the end, so lines from several
// processes interleave whole; the share modes let others read, write, rename
// or delete the file meanwhile.
#include <windows.h>

#include <system_error>

#include "common/unique_handle_windows.hpp"
#include "runtime/append_file.hpp"

namespace kantar {

bool append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    file.reset();
    return ok && written == bytes.size();
}

}  // namespace kantar
