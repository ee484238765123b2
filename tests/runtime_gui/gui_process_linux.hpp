// What the launch tests need of the system beyond starting one child: to
// adopt the program's relaunched copies (a child subreaper) and wait for
// them, and to read a running copy's exact argument vector.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kantar::testing {

// Orphaned descendants of this process become its children.
bool become_child_subreaper();
// Exit code of a descendant once it ended within `limit` (it is ours to reap
// once its parent ended); -1 for a signal; nullopt on time-out.
std::optional<int> wait_descendant_exit(int pid, std::chrono::milliseconds limit);
// The process's arguments, program name first.
std::vector<std::string> process_arguments(int pid);

}  // namespace kantar::testing
