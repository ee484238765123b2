/*
 * Carries out the os functions with POSIX calls: a settings file is read with a size bound through
 * an open descriptor, new files are created exclusively and flushed to disk, entries are
 * classified without following links, and folders, processes and environment values are queried.
 * Failures leave as a FileError from error_from_errno, keeping the system message and number.
 * replace_file always reports Unsupported, and link_file marks file systems without hard links as
 * Unsupported, so a caller builds replacements from links and renames or picks another way.
 */
#include "settings/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fmt/format.h>

#include "common/unique_fd_linux.hpp"
#include "common/utf8_path.hpp"

namespace kantar::os {
namespace {

// Fixed text for an oversized file; a FileError built from it has kind InvalidData and os_code 0.
constexpr std::string_view kTooLarge = "Ayar dosyası boyut sınırını aşıyor.";

}  // namespace

// ENOENT maps to NotFound, EEXIST to AlreadyExists, and EISDIR, ELOOP and EINVAL to InvalidInput,
// so a directory or non-regular path given to read_file_limited comes back as InvalidInput; every
// other errno stays Other.
FileError error_from_errno(int err) {
    char buffer[256];
    // GNU strerror_r returns the message, which may not be in the buffer.
    const char* message = strerror_r(err, buffer, sizeof buffer);
    FileErrorKind kind = FileErrorKind::Other;
    if (err == ENOENT)
        kind = FileErrorKind::NotFound;
    else if (err == EEXIST)
        kind = FileErrorKind::AlreadyExists;
    else if (err == EISDIR || err == ELOOP || err == EINVAL)
        kind = FileErrorKind::InvalidInput;
    return FileError{kind, fmt::format("{} (os error {})", message, err), err};
}

std::expected<std::string, FileError> read_file_limited(const std::filesystem::path& path, std::uint64_t limit) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling terminal; both kinds are then refused by the
    // type checks below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return std::unexpected(error_from_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(error_from_errno(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(error_from_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(error_from_errno(EINVAL));
    // The size is tested on the open file before any read, e.g. with limit 65536 a 70000-byte file
    // fails at once.
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        return std::unexpected(FileError{FileErrorKind::InvalidData, std::string(kTooLarge)});
    }
    // Never more than limit + 1 bytes, even when the file grows meanwhile.
    const std::uint64_t wanted = limit == UINT64_MAX ? limit : limit + 1;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char chunk[16384];
    std::uint64_t got = 0;
    while (got < wanted) {
        std::uint64_t room = std::min<std::uint64_t>(sizeof chunk, wanted - got);
        ssize_t n = ::read(fd.get(), chunk, static_cast<std::size_t>(room));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_from_errno(errno));
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        got += static_cast<std::uint64_t>(n);
    }
    if (got > limit) {
        return std::unexpected(FileError{FileErrorKind::InvalidData, std::string(kTooLarge)});
    }
    return bytes;
}

std::expected<EntryType, FileError> entry_type(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return EntryType::Missing;
        return std::unexpected(error_from_errno(errno));
    }
    if (S_ISREG(st.st_mode)) return EntryType::Regular;
    if (S_ISDIR(st.st_mode)) return EntryType::Directory;
    if (S_ISLNK(st.st_mode)) return EntryType::Link;
    return EntryType::Other;
}

bool attributes_readable(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::expected<void, FileError> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_CREAT with O_EXCL fails with EEXIST on any existing entry, a symbolic link included; the
    // 0666 mode is then narrowed by the process umask.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0) return std::unexpected(error_from_errno(errno));
    // Closes before unlinking and takes the error number as an argument, so the errno of the
    // failed step survives even though close and unlink may change errno.
    auto fail = [&](int err) -> std::expected<void, FileError> {
        ::close(fd.release());
        ::unlink(path.c_str());
        return std::unexpected(error_from_errno(err));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync before close, so the bytes are on disk before a caller renames the new file into
    // place.
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (::close(fd.release()) != 0) {
        int err = errno;
        ::unlink(path.c_str());
        return std::unexpected(error_from_errno(err));
    }
    return {};
}

std::expected<void, FileError> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(error_from_errno(errno));
    return {};
}

std::expected<void, FileError> replace_file(const std::filesystem::path&, const std::filesystem::path&,
                                            const std::filesystem::path&) {
    return std::unexpected(FileError{FileErrorKind::Unsupported, "no one-step replacement"});
}

std::expected<void, FileError> link_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::link(from.c_str(), to.c_str()) == 0) return {};
    const int err = errno;
    FileError e = error_from_errno(err);
    // FAT, some network and FUSE file systems have no hard links.
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK || err == EXDEV) {
        e.kind = FileErrorKind::Unsupported;
    }
    return std::unexpected(e);
}

std::vector<std::string> regular_file_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW keeps links to files out of the list; entries whose fstatat fails
        // are skipped.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            names.emplace_back(e->d_name);
        }
    }
    ::closedir(d);
    return names;
}

bool process_exists(std::uint64_t pid) {
    // Signal 0 only tests whether the process could be signalled; EPERM means it exists under
    // another owner, so only ESRCH reports absence. Ids of 0 or beyond pid_t's range are reported
    // absent.
    if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::expected<void, FileError> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(error_from_errno(errno));
    return {};
}

[[nodiscard]] std::expected<void, FileError> create_directories(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return std::unexpected(error_from_errno(ec.value()));
    // create_directories reports nothing when the last part exists as a file.
    std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec) return std::unexpected(error_from_errno(ec.value()));
    if (!std::filesystem::is_directory(st)) return std::unexpected(error_from_errno(ENOTDIR));
    return {};
}

void sync_directory(const std::filesystem::path& dir) {
    // Opens the folder itself and fsyncs it so a rename made inside it is recorded on disk; an
    // empty path means the current folder.
    const UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::optional<std::filesystem::path> environment_path(const char* name) {
    if (const char* v = std::getenv(name)) return path_from_utf8(v);
    return std::nullopt;
}

}  // namespace kantar::os
