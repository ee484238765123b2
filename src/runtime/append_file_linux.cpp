/*
 * Appends bytes to a file with one O_APPEND write, creating the folder and the file when missing,
 * and retries the open and the write when a signal interrupts them.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/unique_fd_linux.hpp"
#include "runtime/append_file.hpp"

namespace kantar {

bool append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    UniqueFd fd;
    do {
        fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) return false;
    ssize_t n;
    do {
        n = ::write(fd.get(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    fd.reset();
    // A partial write counts as a failure, and the remainder is not written.
    return n == static_cast<ssize_t>(bytes.size());
}

}  // namespace kantar
