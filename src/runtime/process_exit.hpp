// Ending the process at once, without destructors or atexit handlers, and
// the process-wide signal set-up of the start.
#pragma once

namespace kantar {

// A file-size limit (ulimit -f) makes a too-long write fail with its error
// instead of ending the process, so the writers' own failure paths report it.
void ignore_file_size_signal();

[[noreturn]] void exit_immediately(int code);

}  // namespace kantar
