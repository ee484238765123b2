// What the system says of the calling thread.
#pragma once

#include <cstddef>
#include <string>

// The name the system holds for the thread.
std::string system_thread_name();
// The size of the thread's stack (on Windows: its reserved range).
std::size_t current_stack_size();
