// flock, not fcntl: util-linux `flock` and every other flock user sees it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/os_error.hpp"
#include "common/unique_fd_linux.hpp"
#include "shell/instance_lock.hpp"

namespace kantar {

struct InstanceLock::Owner {
    UniqueFd fd;
};

InstanceLock::InstanceLock() noexcept = default;
InstanceLock::InstanceLock(std::unique_ptr<Owner> owner) noexcept : owner_(std::move(owner)) {}
InstanceLock::~InstanceLock() = default;
void InstanceLock::release() { owner_.reset(); }
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;

InstanceLockResult acquire_instance_lock(const std::filesystem::path& path) {
    auto failure = [&](int err) {
        InstanceLockResult r;
        r.status = InstanceLockStatus::Error;
        r.error = fmt::format("{}: {}", path.string(), system_error_text(err));
        return r;
    };
    // A folder that cannot be made shows up in the open below.
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);

    // Write access only, created when missing, never truncated; the content is never used.
    // A FIFO there must not block the start, and a link there is not followed.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, 0644));
    if (!fd.valid()) return failure(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failure(errno);
    if (!S_ISREG(st.st_mode)) {
        InstanceLockResult r;
        r.status = InstanceLockStatus::Error;
        r.error = fmt::format("{}: {}", path.string(), kInstanceLockNotRegularText);
        return r;
    }
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) return InstanceLockResult{InstanceLockStatus::AlreadyRunning, {}, {}};
        return failure(err);
    }
    return InstanceLockResult{
        InstanceLockStatus::Acquired, InstanceLock(std::make_unique<InstanceLock::Owner>(std::move(fd))), {}};
}

}  // namespace kantar
