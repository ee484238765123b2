// Room kept on a thread's stack for the unhandled-exception filter: after a
// stack overflow it runs on what is left of the overflowing thread's stack,
// and without this room it cannot write the crash line.
#pragma once

#include <cstddef>

namespace kantar {

inline constexpr std::size_t kCrashHandlerStackBytes = 32 * 1024;

// Keeps that room on the calling thread; false when the system refuses.
bool keep_stack_for_crash_handler();

}  // namespace kantar
