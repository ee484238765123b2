/*
 * Starts, polls, waits on and kills check children with POSIX calls. spawn_current_exe gives a
 * ChildProcess holding a pid. child_exit_text reaps it with a non-blocking waitpid and sets the
 * pid to -1, after which every function here returns at once. wait_for_child_exit only sleeps, so
 * reaping still needs a later child_exit_text call; kill_and_wait_child reaps by itself.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <system_error>

#include <fmt/format.h>

#include "common/unique_fd_linux.hpp"
#include "runtime/child_process.hpp"
#include "runtime/crash_signals.hpp"

extern char** environ;

namespace kantar {

namespace {
std::string system_text(int err) { return std::system_category().message(err); }
}  // namespace

std::expected<ChildProcess, std::string> spawn_current_exe(const std::vector<std::string>& args) {
    // readlink writes no terminator, so one byte is held back for the '\0' set below.
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::unexpected(system_text(errno));
    exe[n] = '\0';

    // argv[0] is the resolved path and only names the child; the program run is /proc/self/exe.
    // The char* pointers point into argv_storage, so it must not grow once they are taken.
    std::vector<std::string> argv_storage;
    argv_storage.emplace_back(exe);
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input becomes /dev/null; standard output and error stay inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The child starts with default signal handling, whatever this process set up.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // In the child every signal gets its default action and none is blocked.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // /proc/self/exe itself, so a replaced or deleted file on disk does not matter.
    const int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::unexpected(system_text(rc));
    return ChildProcess{pid};
}

std::string exit_code_text(std::uint32_t code) {
    if (code & 0x80000000u) return fmt::format("exit code: 0x{:x}", code);
    return fmt::format("exit code: {}", code);
}

ChildState child_exit_text(ChildProcess& child) {
    // A pid of -1 marks a child that was reaped or never started; it is answered with the ECHILD
    // text.
    if (child.pid <= 0) return std::string(system_text(ECHILD));
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(child.pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return system_text(errno);
    // With WNOHANG, 0 means the child has not changed state yet.
    if (r == 0) return ChildRunning{};
    // The pid is reaped now; clearing it keeps later calls from waiting on a pid the system may
    // reuse.
    child.pid = -1;
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        // Exit 3 gives ChildEnded{false, "exit code: 3"}; exit values fit in 0..255, so the hex
        // form of exit_code_text never applies here.
        return ChildEnded{code == 0, exit_code_text(static_cast<std::uint32_t>(code))};
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        std::string text = fmt::format("signal: {} ({})", sig, signal_name(sig));
        if (WCOREDUMP(status)) text += " (core dumped)";
        return ChildEnded{false, text};
    }
    return ChildEnded{false, fmt::format("status: {}", status)};
}

void wait_for_child_exit(const ChildProcess& child, std::chrono::milliseconds limit) {
    if (child.pid <= 0 || limit <= std::chrono::milliseconds::zero()) return;
    // A pidfd turns readable when the process ends.
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0)));
    if (!pidfd.valid()) {
        // Without a pidfd this is one short sleep of at most 5 ms, and the caller polls again.
        std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(5)));
        return;
    }
    pollfd p{pidfd.get(), POLLIN, 0};
    // poll takes an int timeout, so the wait is capped: a limit of 90'000 ms waits at most 60'000.
    // Readiness, timeout and a non-EINTR error all return alike.
    const int ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(limit.count(), 60'000));
    while (::poll(&p, 1, ms) < 0 && errno == EINTR) {}
}

void kill_and_wait_child(ChildProcess& child) {
    if (child.pid <= 0) return;
    ::kill(child.pid, SIGKILL);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {}
    child.pid = -1;
}

}  // namespace kantar
