// Whole-file reads with a size limit, and replacement of a settings file that
// keeps its former content as the backup and recovers when a step fails.
#pragma once

#include "settings/file_error.hpp"
#include "settings/file_system.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kantar {

// The file's content; the size error when it is larger than `limit` bytes.
[[nodiscard]] std::expected<std::string, FileError> read_file_limited(const std::filesystem::path& path,
                                                                      std::uint64_t limit);

// Nothing there or a regular file; a directory, link or other special file is refused.
[[nodiscard]] std::expected<void, FileError> check_regular_target(const std::filesystem::path& path);

// Owns one temporary file and deletes it at the end unless `keep` was set.
class TempFileGuard {
public:
    explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
    ~TempFileGuard();
    TempFileGuard(TempFileGuard&& other) noexcept;
    TempFileGuard& operator=(TempFileGuard&&) = delete;
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void keep() { keep_ = true; }
    bool kept() const { return keep_; }

private:
    std::filesystem::path path_;
    bool keep_ = false;
};

// ".{name}.{pid}-{counter}.tmp" beside the target, flushed to disk.
[[nodiscard]] std::expected<TempFileGuard, FileError> write_temp_file(const std::filesystem::path& target,
                                                                      std::string_view bytes, const FileOps& ops = {});

// Replaces `target` with `new_bytes`. With `old_bytes` (the caller's copy of the
// current content) the former file becomes the backup ("json.bak"); without,
// the backup is left alone. `limit` bounds the read of the backup.
[[nodiscard]] std::expected<void, FileError> write_atomic_with_backup(const std::filesystem::path& target,
                                                                      std::string_view new_bytes,
                                                                      const std::optional<std::string>& old_bytes,
                                                                      std::uint64_t limit, const FileOps& ops = {});

}  // namespace kantar
