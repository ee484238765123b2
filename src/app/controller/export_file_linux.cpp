#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/controller/export_file.hpp"
#include "common/unique_fd_linux.hpp"

namespace kantar {
namespace {

std::string errno_text(int err) { return std::system_category().message(err); }

// Whole content, then fsync; the errno of the first failure, or 0.
int write_all_and_sync(int fd, std::string_view content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return errno;
    return 0;
}

}  // namespace

NewFileResult write_new_file(const std::filesystem::path& path, std::string_view content) {
    UniqueFd fd;
    do {
        // O_EXCL also refuses a link lying in wait under that name.
        fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) {
        const int err = errno;
        if (err == EEXIST) return {NewFileOutcome::Exists, {}, err};
        return {NewFileOutcome::NotCreated, errno_text(err), err};
    }
    int err = write_all_and_sync(fd.get(), content);
    // A failing close can still lose written data.
    if (::close(fd.release()) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) {
        ::unlink(path.c_str());
        return {NewFileOutcome::NotCompleted, errno_text(err), err};
    }
    return {};
}

}  // namespace kantar
