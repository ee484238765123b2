// xdg-open started directly (posix_spawnp, an argument vector, no shell), so
// no character of a folder name or address can turn into a command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/worker_thread.hpp"
#include "shell/explorer.hpp"

extern char** environ;

namespace kantar {

namespace {

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Starts the opener with `arg` as its only argument. Not waited for here: a
// short-lived thread named `reaper_name` reaps the child whenever it ends.
void spawn_opener(std::string arg, const char* reaper_name) {
    char program[] = "xdg-open";
    char* argv[] = {program, arg.data(), nullptr};

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;

    auto reaper = WorkerThread::spawn(reaper_name, [pid] { reap(pid); });
    if (reaper)
        reaper->detach();
    else
        ::waitpid(pid, nullptr, WNOHANG);
}

}  // namespace

void open_in_explorer(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // An absolute path never starts with "-", so the opener cannot take it for an option.
    auto target = std::filesystem::absolute(folder, ec);
    if (ec) return;
    spawn_opener(target.string(), "klasor-ac");
}

void open_in_browser(std::string_view url) {
    // Only web addresses: an argument starting with "-" would be an option.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return;
    spawn_opener(std::string(url), "tarayici-ac");
}

}  // namespace kantar
