// The CPU time and context switches of one thread of this process, from
// /proc/self/task.
#pragma once

#include <optional>
#include <string_view>

namespace kantar::testing {

// The id of the first thread of this process with the given name.
std::optional<int> find_thread_id(std::string_view name);
// User plus system time in seconds.
std::optional<double> thread_cpu_seconds(int tid);
// Voluntary plus involuntary context switches so far.
std::optional<long long> thread_context_switches(int tid);

}  // namespace kantar::testing
