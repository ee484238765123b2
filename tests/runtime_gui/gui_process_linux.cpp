/*
 * Linux process helpers for the launch tests. prctl makes this process a child subreaper, so
 * copies of the program that lose their parent are reparented here and can be reaped. The wait
 * polls waitpid without blocking, every 20 ms, until the limit runs out. The arguments are read
 * from /proc/<pid>/cmdline and split at NUL bytes. The subreaper must be set before any descendant
 * is orphaned.
 */
#include "runtime_gui/gui_process_linux.hpp"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "support/temp_dir.hpp"

namespace kantar::testing {

bool become_child_subreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

std::optional<int> wait_descendant_exit(int pid, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // ECHILD: still the child of its parent, which has not ended yet.
        if (r < 0 && errno != ECHILD && errno != EINTR) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::vector<std::string> process_arguments(int pid) {
    const std::string raw = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> out;
    std::size_t start = 0;
    // Each argument in cmdline ends with a NUL byte, so a split at each NUL yields every argument,
    // the program name first.
    for (std::size_t nul; (nul = raw.find('\0', start)) != std::string::npos; start = nul + 1)
        out.push_back(raw.substr(start, nul - start));
    return out;
}

}  // namespace kantar::testing
