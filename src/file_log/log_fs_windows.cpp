// The daily log files on Win32: appended through a handle that shares read,
// write and delete access (a user may read, copy or delete the log while it is
// written), opened with FILE_FLAG_OPEN_REPARSE_POINT so that a link planted in
// place of the file is opened itself and refused, never followed.
#include <windows.h>

#include "common/busy_retry.hpp"
#include "common/os_error.hpp"
#include "common/utf16.hpp"
#include "common/unique_handle_windows.hpp"
#include "file_log/log_fs.hpp"

namespace kantar::log_fs {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string last_error_text() { return system_error_text(static_cast<int>(GetLastError())); }

EntryType type_of(DWORD attributes, DWORD reparse_tag) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::Directory;
    // Symbolic links and junctions; other reparse points are refused once opened.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag)) {
        return EntryType::Symlink;
    }
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryType::Other;
    return EntryType::Regular;
}

}  // namespace

EntryType inspect_entry(const std::filesystem::path& path) {
    const UniqueHandle entry(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry.valid()) return EntryType::Missing;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool known = GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag) != 0;
    return known ? type_of(tag.FileAttributes, tag.ReparseTag) : EntryType::Missing;
}

struct AppendFile::Owner {
    UniqueHandle file;
};

AppendFile::AppendFile() noexcept = default;
AppendFile::AppendFile(std::unique_ptr<Owner> owner) noexcept : owner_(std::move(owner)) {}
AppendFile::AppendFile(AppendFile&&) noexcept = default;
AppendFile& AppendFile::operator=(AppendFile&&) noexcept = default;
AppendFile::~AppendFile() = default;
void AppendFile::close() { owner_.reset(); }

std::expected<void, std::string> AppendFile::write_all(std::string_view bytes, std::size_t& written) {
    written = 0;
    if (!owner_) return std::unexpected(system_error_text(ERROR_INVALID_HANDLE));
    while (written < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(owner_->file.get(), bytes.data() + written, chunk, &n, nullptr)) {
            return std::unexpected(last_error_text());
        }
        if (n == 0) return std::unexpected(system_error_text(ERROR_WRITE_FAULT));
        written += n;
    }
    return {};
}

std::expected<AppendFile, OpenFailure> open_append(const std::filesystem::path& path, const BusyWait& wait) {
    // A scanner or backup tool that opened the file without sharing refuses us for a moment.
    DWORD error = ERROR_SUCCESS;
    HANDLE h = retry_while_busy(
        [&] {
            HANDLE opened = CreateFileW(path.c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            error = opened == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
            return opened;
        },
        [&](HANDLE opened) {
            return opened == INVALID_HANDLE_VALUE && os_error_is_busy(static_cast<int>(error), {path});
        },
        wait);
    if (h == INVALID_HANDLE_VALUE) {
        return std::unexpected(OpenFailure{OpenFailure::Kind::Open, system_error_text(static_cast<int>(error))});
    }
    AppendFile file(std::make_unique<AppendFile::Owner>(UniqueHandle(h)));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        return std::unexpected(OpenFailure{OpenFailure::Kind::Attributes, last_error_text()});
    }
    // A reparse point of any kind, now that it is open.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return std::unexpected(OpenFailure{OpenFailure::Kind::Link, {}});
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(h) != FILE_TYPE_DISK) {
        return std::unexpected(OpenFailure{OpenFailure::Kind::NotRegular, {}});
    }
    return file;
}

std::optional<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) {
    const std::filesystem::path pattern = dir / L"*";
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        // An empty folder has "." and ".."; only a folder that cannot be listed ends here.
        return std::nullopt;
    }
    std::vector<DirEntry> out;
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        // dwReserved0 holds the reparse tag of a reparse point.
        out.push_back({narrow_utf16(name), type_of(data.dwFileAttributes, data.dwReserved0)});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return out;
}

bool remove_file(const std::filesystem::path& dir, const std::string& name) {
    // DeleteFileW never removes a folder, even if one took the file's place meanwhile.
    return DeleteFileW((dir / path_from_utf8(name)).c_str()) != 0;
}

}  // namespace kantar::log_fs
