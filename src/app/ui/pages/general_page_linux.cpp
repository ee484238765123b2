// xdg-open started directly (posix_spawnp, an argument vector, no shell), so
// the address reaches the opener as one argument and nothing else runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "app/ui/pages/general_page.hpp"
#include "common/worker_thread.hpp"

extern char** environ;

namespace kantar {

void open_in_browser(std::string_view url) {
    // Only web addresses: an argument starting with "-" would be an option.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return;
    std::string arg(url);
    char program[] = "xdg-open";
    char* argv[] = {program, arg.data(), nullptr};

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;

    // The page never waits: a short-lived thread reaps the opener when it ends.
    auto reaper = WorkerThread::spawn("tarayici-ac", [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    if (reaper)
        reaper->detach();
    else
        ::waitpid(pid, nullptr, WNOHANG);
}

}  // namespace kantar
