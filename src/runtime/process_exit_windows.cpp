#include <windows.h>

#include "runtime/process_exit.hpp"

namespace kantar {

// No destructors, no atexit handlers, no DLL detach: the process ends here,
// also while other threads hang.
void exit_immediately(int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));  // not reached
}

void suppress_system_error_dialogs() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

// Windows has no file-size signal: a write over a quota fails with its error.
void ignore_file_size_signal() {}

}  // namespace kantar
