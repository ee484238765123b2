/*
 * Creates a file under a name that must be new, writes all of the content, and flushes it to the
 * disk. If any write, flush or close fails, it deletes the file again and reports the Win32 error
 * as an int code along with the system's text.
 */
#include <windows.h>

#include "app/controller/export_file.hpp"
#include "common/os_error.hpp"
#include "common/unique_handle_windows.hpp"

namespace kantar {
namespace {

std::string error_text(DWORD err) { return system_error_text(static_cast<int>(err)); }

// Whole content, then flushed to the disk; the Win32 error of the first failure, or 0.
DWORD write_all_and_flush(HANDLE h, std::string_view content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        // WriteFile takes a DWORD count, so large content goes out in pieces of at most 1 GiB; 3
        // GiB of content, for example, takes three calls.
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!WriteFile(h, p, chunk, &n, nullptr)) return GetLastError();
        // A call that succeeds yet writes nothing would loop forever, so it counts as a write
        // fault.
        if (n == 0) return ERROR_WRITE_FAULT;
        p += n;
        left -= n;
    }
    if (!FlushFileBuffers(h)) return GetLastError();
    return 0;
}

}  // namespace

NewFileResult write_new_file(const std::filesystem::path& path, std::string_view content) {
    // CREATE_NEW also refuses a link lying in wait under that name.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
            return {NewFileOutcome::Exists, {}, static_cast<int>(err)};
        return {NewFileOutcome::NotCreated, error_text(err), static_cast<int>(err)};
    }
    DWORD err = write_all_and_flush(file.get(), content);
    // A failing close is only reported when writing and flushing went well, so the first error is
    // the one kept.
    if (!CloseHandle(file.release()) && err == 0) err = GetLastError();
    if (err != 0) {
        DeleteFileW(path.c_str());
        return {NewFileOutcome::NotCompleted, error_text(err), static_cast<int>(err)};
    }
    return {};
}

}  // namespace kantar
