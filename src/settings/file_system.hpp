// The operating-system calls behind the settings files. `FileOps` gathers the
// steps of a replacement so tests can make any one of them fail.
#pragma once

#include "common/busy_retry.hpp"
#include "settings/file_error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kantar {

// Link: a symbolic link (Linux), a name-surrogate reparse point (Windows:
// symbolic links, junctions, mount points).
enum class EntryType { Missing, Regular, Directory, Link, Other };

namespace os {
// Opens (links followed, never blocking on a FIFO), refuses what is not a
// regular file, tests the size on the open file and reads at most limit + 1 bytes.
[[nodiscard]] std::expected<std::string, FileError> read_file_limited(const std::filesystem::path& path,
                                                                      std::uint64_t limit);
// The path itself, links not followed; Missing when nothing is there.
[[nodiscard]] std::expected<EntryType, FileError> entry_type(const std::filesystem::path& path);
// Whether the attributes of the path can be read, links followed.
bool attributes_readable(const std::filesystem::path& path);
// Creates the file only when it does not exist (AlreadyExists otherwise), writes
// all bytes and flushes them to disk; on a failure after creating it, removes it.
[[nodiscard]] std::expected<void, FileError> write_new_file(const std::filesystem::path& path, std::string_view bytes);
// Replaces an existing file (MoveFileExW with write-through on Windows).
[[nodiscard]] std::expected<void, FileError> rename_file(const std::filesystem::path& from,
                                                         const std::filesystem::path& to);
// The system's one-step replacement: `replacement` takes the name `target`,
// the former target becomes `backup` (ReplaceFileW, no flags). Unsupported
// where the system has none (Linux: the caller builds it from links and renames).
std::expected<void, FileError> replace_file(const std::filesystem::path& target,
                                            const std::filesystem::path& replacement,
                                            const std::filesystem::path& backup);
// A second name for an existing file; `to` must not exist (AlreadyExists).
// Unsupported where the file system has no hard links.
[[nodiscard]] std::expected<void, FileError> link_file(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);
// The names of the regular files in a folder; empty when it cannot be listed.
std::vector<std::string> regular_file_names(const std::filesystem::path& dir);
// False only when no process with this id exists.
bool process_exists(std::uint64_t pid);
[[nodiscard]] std::expected<void, FileError> remove_file(const std::filesystem::path& path);
std::expected<void, FileError> create_directories(const std::filesystem::path& path);
// Flushes a folder's entries (after a rename); failures are ignored.
void sync_directory(const std::filesystem::path& dir);
std::uint64_t process_id();
// The value of an environment variable as a path; none when it is not set.
std::optional<std::filesystem::path> environment_path(const char* name);
// "{system message} (os error {n})"; on Windows `err` is a system error code.
FileError error_from_errno(int err);
}  // namespace os

// The steps of a replacement; real system calls by default.
struct FileOps {
    std::function<std::expected<void, FileError>(const std::filesystem::path&, std::string_view)> write_new_file =
        os::write_new_file;
    std::function<std::expected<void, FileError>(const std::filesystem::path&, const std::filesystem::path&)> rename =
        os::rename_file;
    std::function<std::expected<void, FileError>(const std::filesystem::path&)> remove = os::remove_file;
    std::function<std::expected<void, FileError>(const std::filesystem::path&, const std::filesystem::path&)> link =
        os::link_file;
    std::function<std::expected<void, FileError>(const std::filesystem::path&, const std::filesystem::path&,
                                                 const std::filesystem::path&)>
        replace = os::replace_file;
    // How long a rename or replacement refused for a file another program
    // holds is tried again.
    BusyWait busy_wait{};
    std::function<std::expected<EntryType, FileError>(const std::filesystem::path&)> entry_type = os::entry_type;
};

}  // namespace kantar
