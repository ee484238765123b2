#include "settings/atomic_file.hpp"

#include "common/busy_retry.hpp"
#include "common/try.hpp"
#include "common/utf8_path.hpp"
#include "settings/paths.hpp"

#include <fmt/format.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kantar {
namespace {

std::atomic<std::uint64_t> g_temp_counter{0};

constexpr int kTempNameAttempts = 128;

std::filesystem::path temp_name(const std::filesystem::path& target, std::uint64_t pid) {
    return target.parent_path() / path_from_utf8(fmt::format(".{}.{}-{}.tmp", path_to_utf8(target.filename()), pid,
                                                             g_temp_counter.fetch_add(1)));
}

// A scanner that opened a file we just wrote makes these refuse for a moment:
// the step is tried again for a while before its error counts. A read-only
// file does not pass: its error counts at once.
[[nodiscard]] std::expected<void, FileError> rename_step(const FileOps& ops, const std::filesystem::path& from,
                                                         const std::filesystem::path& to) {
    return retry_while_busy(
        [&] { return ops.rename(from, to); },
        [&](const std::expected<void, FileError>& r) { return !r && os_error_is_busy(r.error().os_code, {to}); },
        ops.busy_wait);
}

[[nodiscard]] std::expected<void, FileError> replace_step(const FileOps& ops, const std::filesystem::path& target,
                                                          const std::filesystem::path& replacement,
                                                          const std::filesystem::path& bak) {
    return retry_while_busy([&] { return ops.replace(target, replacement, bak); },
                            [&](const std::expected<void, FileError>& r) {
                                return !r && os_error_is_busy(r.error().os_code, {target, bak});
                            },
                            ops.busy_wait);
}

// A second name for the current target under a new temporary name; nothing
// when the file system refuses hard links.
[[nodiscard]] std::expected<std::optional<TempFileGuard>, FileError> link_to_temp(const std::filesystem::path& target,
                                                                                  const FileOps& ops) {
    const std::uint64_t pid = os::process_id();
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        auto path = temp_name(target, pid);
        auto linked = ops.link(target, path);
        if (linked) return std::optional<TempFileGuard>(TempFileGuard(std::move(path)));
        if (linked.error().kind == FileErrorKind::Unsupported) return std::optional<TempFileGuard>{};
        if (linked.error().kind != FileErrorKind::AlreadyExists) return std::unexpected(linked.error());
    }
    return std::unexpected(FileError{FileErrorKind::AlreadyExists, "Benzersiz geçici dosya oluşturulamadı."});
}

// The one-step replacement: the former target becomes `bak` and the new file
// takes the target's name. The system's own (ReplaceFileW) where there is one.
// Else built here: the target stays in place throughout, as a link to it is
// renamed over the backup first, then the new file over the target. Where
// links are refused, the target itself is renamed to the backup, and a
// failure after that leaves the target missing, which the recovery puts back
// from the old bytes.
[[nodiscard]] std::expected<void, FileError> replace_with_backup(const std::filesystem::path& target,
                                                                 const std::filesystem::path& replacement,
                                                                 const std::filesystem::path& bak, const FileOps& ops) {
    if (auto replaced = replace_step(ops, target, replacement, bak);
        replaced || replaced.error().kind != FileErrorKind::Unsupported) {
        return replaced;
    }
    const auto link = KANTAR_TRY_VALUE(link_to_temp(target, ops));
    if (link) {
        if (auto r = rename_step(ops, link->path(), bak); !r) return r;  // the guard removes the link
    } else if (auto r = rename_step(ops, target, bak); !r) {
        return r;
    }
    return rename_step(ops, replacement, target);
}

// "{digits}-{digits}.tmp": the rest of one of our temporary names; the process id.
std::optional<std::uint64_t> temp_name_pid(std::string_view rest) {
    constexpr std::string_view suffix = ".tmp";
    if (!rest.ends_with(suffix)) return std::nullopt;
    rest.remove_suffix(suffix.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
    std::uint64_t pid = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (i == dash) continue;
        if (c < '0' || c > '9') return std::nullopt;
        if (i < dash) {
            if (pid > (UINT64_MAX - 9) / 10) return std::nullopt;
            pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    return pid;
}

// A copy that a failed recovery kept for the user keeps its temporary name,
// which the message gives; an empty file beside it under that name with this
// suffix tells it apart from what an interrupted save leaves behind.
constexpr std::string_view kKeptSuffix = ".kept";

std::filesystem::path kept_mark(const std::filesystem::path& temp) {
    return temp.parent_path() / path_from_utf8(path_to_utf8(temp.filename()) + std::string(kKeptSuffix));
}

// Sets the guard's keep flag and marks the file so that no later save takes
// it for a leftover.
void keep_for_user(TempFileGuard& copy, const FileOps& ops) {
    copy.keep();
    (void)ops.write_new_file(kept_mark(copy.path()), {});
}

// Temporary files of the target and its backup left by a copy of the program
// that has ended (a crash or power cut during a save). Files of running
// processes, this one included, may be in use and stay; so does every copy a
// recovery kept. A mark whose copy the user has moved away goes too.
void remove_stale_temp_files(const std::filesystem::path& target, const std::filesystem::path& bak,
                             const FileOps& ops) {
    const std::string prefixes[] = {"." + path_to_utf8(target.filename()) + ".",
                                    "." + path_to_utf8(bak.filename()) + "."};
    const std::uint64_t own = os::process_id();
    const auto listed = os::regular_file_names(target.parent_path());
    const std::set<std::string> names(listed.begin(), listed.end());
    for (const auto& name : names) {
        std::string_view temp = name;
        const bool mark = temp.ends_with(kKeptSuffix);
        if (mark) temp.remove_suffix(kKeptSuffix.size());
        for (const auto& prefix : prefixes) {
            if (!temp.starts_with(prefix)) continue;
            auto pid = temp_name_pid(temp.substr(prefix.size()));
            if (!pid || *pid == own || os::process_exists(*pid)) continue;
            const bool keep =
                mark ? names.contains(std::string(temp)) : names.contains(name + std::string(kKeptSuffix));
            if (!keep) (void)ops.remove(target.parent_path() / path_from_utf8(name));
        }
    }
}

}  // namespace

std::expected<std::string, FileError> read_file_limited(const std::filesystem::path& path, std::uint64_t limit) {
    return os::read_file_limited(path, limit);
}

std::expected<void, FileError> check_regular_target(const std::filesystem::path& path) {
    const auto type = KANTAR_TRY_VALUE(os::entry_type(path));
    if (type == EntryType::Missing || type == EntryType::Regular) return {};
    return std::unexpected(
        FileError{FileErrorKind::InvalidInput, "Ayar hedefi normal bir dosya değil; değiştirilmedi."});
}

TempFileGuard::~TempFileGuard() {
    if (!keep_ && !path_.empty()) (void)os::remove_file(path_);
}

TempFileGuard::TempFileGuard(TempFileGuard&& other) noexcept : path_(std::move(other.path_)), keep_(other.keep_) {
    other.path_.clear();
}

std::expected<TempFileGuard, FileError> write_temp_file(const std::filesystem::path& target, std::string_view bytes,
                                                        const FileOps& ops) {
    const auto file_name = target.filename();
    if (file_name.empty() || file_name == "." || file_name == "..") {
        return std::unexpected(FileError{FileErrorKind::InvalidInput, "Dosya adı yok"});
    }
    const std::uint64_t pid = os::process_id();
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        auto path = temp_name(target, pid);
        auto written = ops.write_new_file(path, bytes);
        if (written) return TempFileGuard(std::move(path));
        if (written.error().kind != FileErrorKind::AlreadyExists) {
            return std::unexpected(written.error());
        }
    }
    return std::unexpected(FileError{FileErrorKind::AlreadyExists, "Benzersiz geçici dosya oluşturulamadı."});
}

std::expected<void, FileError> write_atomic_with_backup(const std::filesystem::path& target, std::string_view new_bytes,
                                                        const std::optional<std::string>& old_bytes,
                                                        std::uint64_t limit, const FileOps& ops) {
    if (auto r = check_regular_target(target); !r) return r;
    const auto bak = backup_path(target);

    // Leftovers of ended copies are cleared only by a save that succeeded,
    // so a failed one leaves the folder as the failure says.
    if (!old_bytes) {
        if (auto r = check_regular_target(target); !r) return r;
        const auto t_new = KANTAR_TRY_VALUE(write_temp_file(target, new_bytes, ops));
        auto renamed = rename_step(ops, t_new.path(), target);
        if (renamed) {
            os::sync_directory(target.parent_path());
            remove_stale_temp_files(target, bak, ops);
        }
        return renamed;  // the guard removes the temp file if the rename left it
    }

    if (auto r = check_regular_target(bak); !r) return r;
    std::optional<std::string> previous_backup;
    if (auto read = read_file_limited(bak, limit)) {
        previous_backup = std::move(*read);
    } else if (read.error().kind != FileErrorKind::NotFound) {
        return std::unexpected(read.error());
    }

    const auto t_new = KANTAR_TRY_VALUE(write_temp_file(target, new_bytes, ops));
    auto t_old = KANTAR_TRY_VALUE(write_temp_file(target, *old_bytes, ops));
    std::optional<TempFileGuard> t_bak;
    if (previous_backup) t_bak.emplace(KANTAR_TRY_VALUE(write_temp_file(bak, *previous_backup, ops)));

    auto replaced = replace_with_backup(target, t_new.path(), bak, ops);
    if (replaced) {
        os::sync_directory(target.parent_path());
        remove_stale_temp_files(target, bak, ops);
        return {};
    }
    const FileError failure = replaced.error();

    std::vector<std::string> messages;
    auto main_state = ops.entry_type(target);
    bool target_there = main_state && *main_state != EntryType::Missing;
    if (!main_state) {
        keep_for_user(t_old, ops);
        messages.push_back(fmt::format("Ana dosya durumu okunamadı: {}; kurtarma: {}", main_state.error().text,
                                       path_to_utf8(t_old.path())));
    } else if (*main_state == EntryType::Missing) {
        if (auto r = rename_step(ops, t_old.path(), target); !r) {
            keep_for_user(t_old, ops);
            messages.push_back(
                fmt::format("Ana dosya kurtarılamadı: {}; kurtarma: {}", r.error().text, path_to_utf8(t_old.path())));
        } else {
            target_there = true;
        }
    }

    auto bak_now = read_file_limited(bak, limit);
    if (!previous_backup) {
        // A backup that holds exactly the old bytes was left by the failed
        // step. While the target may be missing it is what the next start
        // loads, so it goes only once the target is known to be back.
        if (target_there && bak_now && *bak_now == *old_bytes) {
            if (auto r = ops.remove(bak); !r) {
                messages.push_back(fmt::format("Yeni işlem yedeği kaldırılamadı: {}", r.error().text));
            }
        }
    } else {
        // Likewise: while the target may be missing, the next start loads
        // whatever is at the backup's place, and the failed step left the
        // newest settings there. So the earlier backup goes back only once
        // the target is known to be back, or when nothing is left there at
        // all (that start would take the defaults without a word). Else its
        // copy goes: it is older than the old content, which the kept copy holds.
        const bool bak_missing = !bak_now && bak_now.error().kind == FileErrorKind::NotFound;
        const bool restore = target_there ? !bak_now || *bak_now != *previous_backup : bak_missing;
        if (restore) {
            if (auto r = rename_step(ops, t_bak->path(), bak); !r) {
                keep_for_user(*t_bak, ops);
                messages.push_back(
                    fmt::format("Yedek kurtarılamadı: {}; kurtarma: {}", r.error().text, path_to_utf8(t_bak->path())));
            }
        }
    }

    // The guards delete T_new and every copy that was not kept.
    if (messages.empty()) return std::unexpected(failure);
    std::string joined;
    for (const auto& m : messages) {
        if (!joined.empty()) joined += ". ";
        joined += m;
    }
    return std::unexpected(FileError{failure.kind, fmt::format("{}. {}", failure.text, joined)});
}

}  // namespace kantar
