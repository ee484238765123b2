// Runs a program as a child process for the tests: argument vector, stdin
// from /dev/null, stdout and stderr into files, a hard limit after which the
// child is killed so a test can never hang.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kantar::testing {

struct ProcessResult {
    bool started = false;
    std::optional<int> exit_code;  // normal exit
    std::optional<int> signal;     // ended by this signal
    bool killed_at_limit = false;
    std::chrono::duration<double> elapsed{};
    std::string out;
    std::string err;
};

// The environment is this process's (tests change it with EnvGuard).
// `while_running`, when given, is called once right after the start with the
// child's pid; the wait for the child's end follows it.
ProcessResult run_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                          std::chrono::seconds limit = std::chrono::seconds(60),
                          const std::function<void(int pid)>& while_running = {});

}  // namespace kantar::testing
