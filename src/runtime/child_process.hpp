// Copies of the program's own executable as check children: started from
// /proc/self/exe with an argument vector (never a shell), or on Windows with
// CreateProcessW and CREATE_NO_WINDOW; standard input from /dev/null (NUL),
// polled without waiting, killed when they run too long.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

namespace kantar {

struct ChildProcess {
    int pid = -1;
    std::intptr_t handle = 0;  // Windows: the process handle, closed once the child is reaped
};

// Starts the executable with these arguments (after the program name).
[[nodiscard]] std::expected<ChildProcess, std::string> spawn_current_exe(const std::vector<std::string>& args);

struct ChildRunning {};
struct ChildEnded {
    bool success = false;   // exit code 0
    std::string exit_text;  // "exit code: 1", "signal: 9 (SIGKILL)"
};
// An error text, still running, or ended (the child is reaped then).
using ChildState = std::variant<std::string, ChildRunning, ChildEnded>;
ChildState child_exit_text(ChildProcess& child);

// Sleeps until the child ends or `limit` passes, whichever comes first,
// without reaping it (child_exit_text does). Woken by the exit itself
// (a pidfd), else it waits at most 5 ms.
void wait_for_child_exit(const ChildProcess& child, std::chrono::milliseconds limit);

// Ends the child with SIGKILL and waits for it; errors are ignored.
void kill_and_wait_child(ChildProcess& child);

// "exit code: {}" in decimal, or hexadecimal with 0x when the highest bit is set.
std::string exit_code_text(std::uint32_t code);

}  // namespace kantar
