#include <signal.h>
#include <unistd.h>

#include "runtime/process_exit.hpp"

namespace kantar {

void exit_immediately(int code) { ::_exit(code); }

// A crash here ends the process without a dialog.
void suppress_system_error_dialogs() {}

void ignore_file_size_signal() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGXFSZ, &sa, nullptr);
}

}  // namespace kantar
