// Ending the process at once, without destructors or atexit handlers.
#pragma once

namespace kantar {

[[noreturn]] void exit_immediately(int code);

}  // namespace kantar
