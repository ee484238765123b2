// The step-failure fixture of the settings file replacement: counts the
// steps and makes chosen ones fail, on every platform's file layer.
#pragma once

#include "settings/atomic_file.hpp"
#include "settings/file_system.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kantar::replace_testing {

namespace fs = std::filesystem;
using kantar::testing::read_file;

// Every entry of a folder with its content ("<dir>" for folders).
inline std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        out[e.path().filename().string()] = e.is_directory() ? "<dir>" : read_file(e.path());
    }
    return out;
}

inline std::vector<fs::path> temp_files(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".tmp") out.push_back(e.path());
    }
    return out;
}

// Counts the replacement's steps and makes chosen ones fail.
struct Faults {
    int fail_rename = 0;  // 1-based call number, 0: none
    int fail_rename_too = 0;
    int fail_write = 0;
    bool fail_entry_type = false;
    bool fail_remove = false;
    bool refuse_links = false;  // a file system without hard links: the two-rename replacement
    bool fail_link = false;
    // The system's one-step replacement (Windows): refused with nothing
    // changed, or failing after it moved the target to the backup, as
    // ReplaceFileW can (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2).
    bool refuse_replace = false;
    bool replace_loses_target = false;
    int renames = 0;
    int writes = 0;
    fs::path watch;  // when set: whether it went missing after any link or rename
    bool watch_went_missing = false;

    void look() {
        if (!watch.empty() && !fs::exists(fs::symlink_status(watch))) watch_went_missing = true;
    }

    FileOps ops() {
        FileOps o;
        o.rename = [this](const fs::path& a, const fs::path& b) -> std::expected<void, FileError> {
            ++renames;
            if (renames == fail_rename || renames == fail_rename_too) {
                return std::unexpected(FileError{FileErrorKind::Other, "rename refused " + std::to_string(renames)});
            }
            auto r = os::rename_file(a, b);
            look();
            return r;
        };
        o.link = [this](const fs::path& a, const fs::path& b) -> std::expected<void, FileError> {
            if (refuse_links) {
                return std::unexpected(FileError{FileErrorKind::Unsupported, "Operation not permitted (os error 1)"});
            }
            if (fail_link) return std::unexpected(FileError{FileErrorKind::Other, "link refused"});
            auto r = os::link_file(a, b);
            look();
            return r;
        };
        if (refuse_replace || replace_loses_target) {
            o.replace = [this](const fs::path& target, const fs::path&,
                               const fs::path& bak) -> std::expected<void, FileError> {
                if (replace_loses_target) {
                    if (auto r = os::rename_file(target, bak); !r) return r;
                    look();
                }
                return std::unexpected(FileError{FileErrorKind::Other, "replace refused"});
            };
        }
        o.write_new_file = [this](const fs::path& p, std::string_view bytes) -> std::expected<void, FileError> {
            if (++writes == fail_write) return std::unexpected(FileError{FileErrorKind::Other, "disk full"});
            return os::write_new_file(p, bytes);
        };
        o.entry_type = [this](const fs::path& p) -> std::expected<EntryType, FileError> {
            if (fail_entry_type) return std::unexpected(FileError{FileErrorKind::Other, "stat refused"});
            return os::entry_type(p);
        };
        o.remove = [this](const fs::path& p) -> std::expected<void, FileError> {
            if (fail_remove) return std::unexpected(FileError{FileErrorKind::Other, "unlink refused"});
            return os::remove_file(p);
        };
        return o;
    }
};

struct FailureCase {
    const char* name;
    bool previous_backup;
    Faults faults;
    std::optional<std::string> target;  // expected content, nullopt: missing
    std::optional<std::string> bak;     // expected content, nullopt: missing
    std::optional<std::string> kept;    // content of the one temp file left, nullopt: none
    // Expected error text, given the kept temp file's path.
    std::function<std::string(const std::string& kept_path)> message;
};

class ReplaceFailure : public ::testing::TestWithParam<FailureCase> {};

inline Faults rename_fails(int n, int m = 0) {
    Faults f;
    f.fail_rename = n;
    f.fail_rename_too = m;
    return f;
}

inline Faults write_fails(int n) {
    Faults f;
    f.fail_write = n;
    return f;
}

}  // namespace kantar::replace_testing
