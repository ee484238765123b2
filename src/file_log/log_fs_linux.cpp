#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/unique_fd_linux.hpp"
#include "common/utf8_path.hpp"
#include "file_log/log_fs.hpp"

namespace kantar::log_fs {

namespace {

std::string errno_text(int err) { return std::system_category().message(err); }

EntryType type_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::Regular;
    if (S_ISDIR(mode)) return EntryType::Directory;
    if (S_ISLNK(mode)) return EntryType::Symlink;
    return EntryType::Other;
}

}  // namespace

EntryType inspect_entry(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return EntryType::Missing;
    return type_of(st.st_mode);
}

struct AppendFile::Owner {
    UniqueFd fd;
};

AppendFile::AppendFile() noexcept = default;
AppendFile::AppendFile(std::unique_ptr<Owner> owner) noexcept : owner_(std::move(owner)) {}
AppendFile::AppendFile(AppendFile&&) noexcept = default;
AppendFile& AppendFile::operator=(AppendFile&&) noexcept = default;
AppendFile::~AppendFile() = default;
void AppendFile::close() { owner_.reset(); }

std::expected<void, std::string> AppendFile::write_all(std::string_view bytes, std::size_t& written) {
    written = 0;
    if (!owner_) return std::unexpected(errno_text(EBADF));
    while (written < bytes.size()) {
        ssize_t n = ::write(owner_->fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        if (n == 0) return std::unexpected(errno_text(EIO));
        written += static_cast<std::size_t>(n);
    }
    return {};
}

// No share modes on Linux: nothing holds a file against the open, so there is nothing to wait for.
std::expected<AppendFile, OpenFailure> open_append(const std::filesystem::path& path, const BusyWait&) {
    // O_NOFOLLOW: a link planted in place of the file is refused (ELOOP), not
    // followed. O_NONBLOCK: a FIFO planted there cannot hold the thread.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        int err = errno;
        if (err == ELOOP) return std::unexpected(OpenFailure{OpenFailure::Kind::Link, {}});
        return std::unexpected(OpenFailure{OpenFailure::Kind::Open, errno_text(err)});
    }
    AppendFile file(std::make_unique<AppendFile::Owner>(UniqueFd(fd)));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::unexpected(OpenFailure{OpenFailure::Kind::Attributes, errno_text(errno)});
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(OpenFailure{OpenFailure::Kind::NotRegular, {}});
    // Regular files ignore O_NONBLOCK, but keep writes plainly blocking anyway.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

std::optional<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) {
    UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd.valid()) return std::nullopt;
    const int dfd = dir_fd.get();
    DIR* d = ::fdopendir(dfd);
    if (!d) return std::nullopt;
    dir_fd.release();  // closedir closes it
    std::vector<DirEntry> out;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Entries that vanish or cannot be read are left out.
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        out.push_back({std::move(name), type_of(st.st_mode)});
    }
    ::closedir(d);
    return out;
}

bool remove_file(const std::filesystem::path& dir, const std::string& name) {
    // unlink never removes a folder, even if one took the file's place meanwhile.
    return ::unlink((dir / path_from_utf8(name)).c_str()) == 0;
}

}  // namespace kantar::log_fs
