/*
 * Starts the executable with posix_spawn, with standard input on /dev/null and standard output and
 * standard error sent to two files in a fresh temporary folder. It then polls for the child's end
 * every 5 ms and sends SIGKILL once the limit has passed. The wait status becomes an exit code or
 * a signal, and both files are read into the result before the temporary folder is removed.
 */
#include "runtime/run_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/temp_dir.hpp"

extern char** environ;

namespace kantar::testing {

ProcessResult run_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                          std::chrono::seconds limit, const std::function<void(int pid)>& while_running) {
    ProcessResult result;
    TempDir io;
    const std::string out_path = (io / "out").string(), err_path = (io / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is the executable's own path. storage owns the strings that argv points into, so it
    // must outlive the spawn.
    std::vector<std::string> storage{exe.string()};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the spawn fails, the result comes back with started still false and with empty output.
    if (rc != 0) return result;
    result.started = true;
    if (while_running) while_running(pid);
    int status = 0;
    // WNOHANG keeps each poll from blocking, so the limit is checked between 5 ms sleeps.
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() - start > limit) {
            kill(pid, SIGKILL);
            // The blocking wait after SIGKILL reaps the child, so status then holds the kill
            // signal.
            waitpid(pid, &status, 0);
            result.killed_at_limit = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.elapsed = std::chrono::steady_clock::now() - start;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

}  // namespace kantar::testing
