// The settings files on Win32. Paths reach the system as UTF-16 (the path's
// native form); links are never followed where the settings refuse them: the
// entry is opened itself (FILE_FLAG_OPEN_REPARSE_POINT) and judged by its
// attributes and reparse tag.
#include "settings/file_system.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <fmt/format.h>

#include "common/os_error.hpp"
#include "common/unique_handle_windows.hpp"
#include "common/utf16.hpp"

namespace kantar::os {
namespace {

constexpr std::string_view kTooLarge = "Ayar dosyası boyut sınırını aşıyor.";
// Lets other programs read, write, delete or rename the entry while this code holds it open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Reads GetLastError, so it must run right after the failing call, before anything else can reset
// the code.
FileError last_error() { return error_from_errno(static_cast<int>(GetLastError())); }

bool missing_code(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Symbolic links, junctions and mount points.
bool name_surrogate(DWORD tag) { return IsReparseTagNameSurrogate(tag); }

// Tested in order: the directory bit first, so any entry carrying it is Directory, reparse point
// or not; then a name-surrogate reparse point is Link; then a device is Other; everything left,
// other reparse points included, is Regular.
EntryType type_of(DWORD attributes, DWORD reparse_tag) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::Directory;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && name_surrogate(reparse_tag)) return EntryType::Link;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryType::Other;
    return EntryType::Regular;
}

}  // namespace

// ERROR_INVALID_FUNCTION and ERROR_NOT_SUPPORTED become Unsupported, which replace_file later
// rewrites to Other; the text joins the system's message and the number.
FileError error_from_errno(int err) {
    FileErrorKind kind = FileErrorKind::Other;
    switch (static_cast<DWORD>(err)) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            kind = FileErrorKind::NotFound;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            kind = FileErrorKind::AlreadyExists;
            break;
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_PARAMETER:
        case ERROR_CANT_ACCESS_FILE:
            kind = FileErrorKind::InvalidInput;
            break;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            kind = FileErrorKind::Unsupported;
            break;
        default:
            break;
    }
    return FileError{kind, fmt::format("{} (os error {})", system_error_text(err), err), err};
}

std::expected<std::string, FileError> read_file_limited(const std::filesystem::path& path, std::uint64_t limit) {
    // Links followed, as on Linux; others may keep writing or replace the file.
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::unexpected(last_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return std::unexpected(last_error());
    // A directory becomes ERROR_DIRECTORY and anything not on disk, such as a pipe or console,
    // becomes ERROR_INVALID_PARAMETER; both map to InvalidInput, as EISDIR and EINVAL do on Linux.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::unexpected(error_from_errno(ERROR_DIRECTORY));
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::unexpected(error_from_errno(ERROR_INVALID_PARAMETER));
    // The size comes in two 32-bit halves, e.g. high 1 and low 0 give 4294967296.
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) return std::unexpected(FileError{FileErrorKind::InvalidData, std::string(kTooLarge)});
    // Never more than limit + 1 bytes, even when the file grows meanwhile.
    const std::uint64_t wanted = limit == UINT64_MAX ? limit : limit + 1;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size) + 1);
    char chunk[16384];
    std::uint64_t got = 0;
    while (got < wanted) {
        const auto room = static_cast<DWORD>(std::min<std::uint64_t>(sizeof chunk, wanted - got));
        DWORD n = 0;
        if (!ReadFile(file.get(), chunk, room, &n, nullptr)) return std::unexpected(last_error());
        // ReadFile succeeding with 0 bytes marks the end of the file; a file shorter than its
        // reported size is accepted.
        if (n == 0) break;
        bytes.append(chunk, n);
        got += n;
    }
    if (got > limit) return std::unexpected(FileError{FileErrorKind::InvalidData, std::string(kTooLarge)});
    return bytes;
}

// FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder, and FILE_READ_ATTRIBUTES asks for no
// content access; only a missing file or path reads as Missing, and every other open failure is
// returned as an error.
std::expected<EntryType, FileError> entry_type(const std::filesystem::path& path) {
    // The entry itself: a link or junction is opened, not its target.
    UniqueHandle entry(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry.valid()) {
        const DWORD code = GetLastError();
        if (missing_code(code)) return EntryType::Missing;
        return std::unexpected(error_from_errno(static_cast<int>(code)));
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // FileAttributeTagInfo returns the attributes and the reparse tag in one call, both of which
    // type_of needs.
    if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        return std::unexpected(last_error());
    }
    // Anything that is not a disk file is Other before its attributes are looked at.
    if (GetFileType(entry.get()) != FILE_TYPE_DISK) return EntryType::Other;
    return type_of(tag.FileAttributes, tag.ReparseTag);
}

// Without FILE_FLAG_OPEN_REPARSE_POINT a link is followed, so a link whose target is missing reads
// as false; backup semantics let folders be opened too.
bool attributes_readable(const std::filesystem::path& path) {
    UniqueHandle entry(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return entry.valid();
}

// Share mode 0 keeps every other opener out while the file is being written.
std::expected<void, FileError> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    // CREATE_NEW fails on any existing entry (ERROR_FILE_EXISTS), a link included.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::unexpected(last_error());
    // Closes the handle before DeleteFileW: since the open granted no sharing, the delete would
    // fail on the still-open file.
    auto fail = [&](DWORD code) -> std::expected<void, FileError> {
        file.reset();
        DeleteFileW(path.c_str());
        return std::unexpected(error_from_errno(static_cast<int>(code)));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a DWORD length, so each call writes at most 1 << 30 bytes (1 GiB).
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &n, nullptr)) return fail(GetLastError());
        // A write that succeeds with 0 bytes would loop forever, so it fails as ERROR_WRITE_FAULT.
        if (n == 0) return fail(ERROR_WRITE_FAULT);
        done += n;
    }
    // Flushes to disk before closing, so the bytes are durable before the file is renamed into
    // place.
    if (!FlushFileBuffers(file.get())) return fail(GetLastError());
    if (!CloseHandle(file.release())) {
        const DWORD code = GetLastError();
        DeleteFileW(path.c_str());
        return std::unexpected(error_from_errno(static_cast<int>(code)));
    }
    return {};
}

std::expected<void, FileError> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MOVEFILE_REPLACE_EXISTING overwrites an existing target, and MOVEFILE_WRITE_THROUGH returns
    // only once the move is on disk, which is why sync_directory does nothing here.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::unexpected(last_error());
    }
    return {};
}

std::expected<void, FileError> replace_file(const std::filesystem::path& target,
                                            const std::filesystem::path& replacement,
                                            const std::filesystem::path& backup) {
    if (!ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(), 0, nullptr, nullptr)) {
        const FileError e = last_error();
        // The caller falls back to links and renames only on Unsupported;
        // every real failure of the replacement goes to its recovery.
        if (e.kind == FileErrorKind::Unsupported)
            return std::unexpected(FileError{FileErrorKind::Other, e.text, e.os_code});
        return std::unexpected(e);
    }
    return {};
}

std::expected<void, FileError> link_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // CreateHardLinkW takes the new name first and the existing file second, the reverse of
    // link_file's parameters.
    if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return {};
    const DWORD code = GetLastError();
    FileError e = error_from_errno(static_cast<int>(code));
    // FAT and some network shares have no hard links.
    if (code == ERROR_ACCESS_DENIED) e.kind = FileErrorKind::Unsupported;
    return std::unexpected(e);
}

std::vector<std::string> regular_file_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    const std::filesystem::path pattern = (dir.empty() ? std::filesystem::path(L".") : dir) / L"*";
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return names;
    // Keeps only plain files: type_of must call the entry Regular and the entry must carry no
    // reparse attribute at all, so links and other reparse files are dropped.
    do {
        // dwReserved0 holds the reparse tag of a reparse point.
        if (type_of(data.dwFileAttributes, data.dwReserved0) == EntryType::Regular &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            names.push_back(narrow_utf16(data.cFileName));
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

bool process_exists(std::uint64_t pid) {
    if (pid == 0 || pid > 0xffffffffu) return false;
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    // OpenProcess gives ERROR_INVALID_PARAMETER for an id with no process; any other refusal, such
    // as access denied, means a process exists.
    if (!process.valid()) return GetLastError() != ERROR_INVALID_PARAMETER;  // refused: it exists
    DWORD code = 0;
    // A process that has exited but can still be opened reports its exit code and so counts as
    // gone; if the code cannot be read, the process counts as running.
    const bool running = !GetExitCodeProcess(process.get(), &code) || code == STILL_ACTIVE;
    return running;
}

std::expected<void, FileError> remove_file(const std::filesystem::path& path) {
    if (!DeleteFileW(path.c_str())) return std::unexpected(last_error());
    return {};
}

// Creates the folder, and when its parent is missing, creates the parents first by recursion and
// tries again, e.g. C:\a\b with neither present: the first try fails with ERROR_PATH_NOT_FOUND,
// C:\a is made, then C:\a\b. An empty path succeeds at once.
std::expected<void, FileError> create_directories(const std::filesystem::path& path) {
    if (path.empty()) return {};
    if (CreateDirectoryW(path.c_str(), nullptr)) return {};
    DWORD code = GetLastError();
    // The parent_path() != path test stops the recursion at a root, whose parent is itself.
    if (code == ERROR_PATH_NOT_FOUND && path.has_parent_path() && path.parent_path() != path) {
        if (auto parent = os::create_directories(path.parent_path()); !parent) return parent;
        if (CreateDirectoryW(path.c_str(), nullptr)) return {};
        code = GetLastError();
    }
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_ACCESS_DENIED) {
        // An existing folder is fine (a drive root answers "access denied");
        // a file in its place is not.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
        // An existing entry that is not a folder becomes ERROR_DIRECTORY, reported as
        // InvalidInput; when the attributes cannot be read, the original code stands.
        if (attributes != INVALID_FILE_ATTRIBUTES) code = ERROR_DIRECTORY;
    }
    return std::unexpected(error_from_errno(static_cast<int>(code)));
}

// Renames here are written through (MOVEFILE_WRITE_THROUGH); a folder has
// nothing of its own to flush on Windows.
void sync_directory(const std::filesystem::path&) {}

std::uint64_t process_id() { return GetCurrentProcessId(); }

std::optional<std::filesystem::path> environment_path(const char* name) {
    // Read as UTF-16: the narrow environment is in the ANSI code page.
    const std::wstring wide_name = widen_utf8(name);
    // A null buffer asks for the needed size, terminator included; 0 with ERROR_ENVVAR_NOT_FOUND
    // means unset, while 0 for any other reason is taken as set to the empty text.
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::filesystem::path();  // set to the empty text
    }
    std::wstring value(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    // On success got is the length without the terminator, so the resize drops it; the min keeps
    // the size within the buffer if the value grew between the two calls, when got is the larger
    // needed size.
    value.resize(std::min<DWORD>(got, size));
    return std::filesystem::path(value);
}

}  // namespace kantar::os
