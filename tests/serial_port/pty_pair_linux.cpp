/*
 * Linux side of the pty test helpers. PtyPair opens a master/slave pair with openpty and keeps
 * both ends until it is destroyed, and write_all pushes bytes into the master as the sending
 * device would. OtherProcessHolding spawns a sleeping child that has the slave path open, so that
 * a second process holds the port. exclusive_mark_of opens a descriptor of its own for the
 * TIOCGEXCL query and leaves the descriptors of the port under test untouched.
 */
#include "pty_pair.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace kantar::testing {

PtyPair::PtyPair() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        // Both ends are set to -1 so that the destructor and close_master skip closing, and
        // slave_path_ stays empty.
        master_ = slave_ = -1;
        return;
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    slave_path_ = name;
}

PtyPair::~PtyPair() {
    close_master();
    // The slave end is closed last, so the pty lives on after a test has closed the master to pull
    // the plug.
    if (slave_ >= 0) ::close(slave_);
}

bool PtyPair::write_all(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // When the pty is full, the loop waits up to 100 ms for room and writes again. The
            // result of poll is not checked because the next write decides anyway.
            if (errno == EAGAIN) {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            // Any other error ends with false and leaves the remaining bytes unwritten. One such
            // case is a write after close_master has set master_ to -1.
            return false;
        }
        // A partial write drops only the bytes taken: with 10 bytes and n = 4, the next round
        // writes the remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void PtyPair::close_master() {
    if (master_ >= 0) ::close(master_);
    // Resetting the field lets the destructor run after a test has already closed the master,
    // without closing a descriptor number again.
    master_ = -1;
}

OtherProcessHolding::OtherProcessHolding(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the path as its fd 0. O_NOCTTY keeps the pty from becoming its controlling
    // terminal, and O_NONBLOCK keeps the open from waiting.
    posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
    char arg0[] = "sleep", arg1[] = "600";
    char* argv[] = {arg0, arg1, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    // glibc's posix_spawn returns once the child has run exec, so the file
    // actions (the open) are done by then.
    const int err = ::posix_spawnp(&pid, "sleep", &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(err).
    if (err != 0) {
        ADD_FAILURE() << "posix_spawnp sleep: " << std::strerror(err);
        return;
    }
    pid_ = pid;
}

OtherProcessHolding::~OtherProcessHolding() { release(); }

void OtherProcessHolding::release() {
    // Returns at once when the spawn failed or release has already run.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Reaping the killed child means its descriptor on the port is gone before release returns, so
    // a following open sees the port free.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
}

int exclusive_mark_of(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    int mark = -1;
    // A failed open and a failed ioctl both report -1.
    if (::ioctl(fd, TIOCGEXCL, &mark) != 0) mark = -1;
    ::close(fd);
    return mark;
}

}  // namespace kantar::testing
