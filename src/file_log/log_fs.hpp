// File-system layer of the daily log files: look at an entry without following
// links, open for appending without following links or blocking, append,
// list a folder and delete a file (never a folder).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/busy_retry.hpp"

namespace kantar::log_fs {

enum class EntryType { Missing, Regular, Directory, Symlink, Other };

// What the entry itself is (links are not followed); Missing when nothing can
// be read about it.
EntryType inspect_entry(const std::filesystem::path& path);

// An open, append-only log file; the platform layer's owner closes it on
// destruction.
class AppendFile {
public:
    struct Owner;  // the platform's descriptor or handle owner

    AppendFile() noexcept;
    explicit AppendFile(std::unique_ptr<Owner> owner) noexcept;
    AppendFile(AppendFile&& o) noexcept;
    AppendFile& operator=(AppendFile&& o) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    bool is_open() const { return owner_ != nullptr; }
    // Writes everything or fails with the system's text; `written` tells how
    // much reached the file before a failure.
    [[nodiscard]] std::expected<void, std::string> write_all(std::string_view bytes, std::size_t& written);
    void close();

private:
    std::unique_ptr<Owner> owner_;
};

struct OpenFailure {
    enum class Kind {
        Open,        // the open call failed; `text` is the system's text
        Link,        // the final component is a symbolic link (O_NOFOLLOW)
        Attributes,  // the opened file could not be examined; `text` is the system's text
        NotRegular,  // opened, but a FIFO, device, socket or folder
    };
    Kind kind = Kind::Open;
    std::string text;
};

// Opens for appending, creating the file when missing; close-on-exec. An open
// refused while another program holds the file is tried again under `wait`.
[[nodiscard]] std::expected<AppendFile, OpenFailure> open_append(const std::filesystem::path& path,
                                                                 const BusyWait& wait = {});

struct DirEntry {
    std::string name;
    EntryType type = EntryType::Missing;
};

// Entries of a folder with their types; nothing when it cannot be listed.
std::optional<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir);

// Deletes a file or link in `dir` by name; folders are never removed.
bool remove_file(const std::filesystem::path& dir, const std::string& name);

}  // namespace kantar::log_fs
