// Ending the process at once, without destructors or atexit handlers, and
// the process-wide signal set-up of the start.
#pragma once

namespace kantar {

// A file-size limit (ulimit -f) makes a too-long write fail with its error
// instead of ending the process, so the writers' own failure paths report it.
void ignore_file_size_signal();

[[noreturn]] void exit_immediately(int code);

// For the graphics check's process: the system shows none of its own error
// dialogs (critical errors, crashes, missing files) that would keep a broken
// driver's process alive and in front of the user. Nothing where the system
// has none.
void suppress_system_error_dialogs();

}  // namespace kantar
