#include <unistd.h>

#include "runtime/process_exit.hpp"

namespace kantar {

void exit_immediately(int code) { ::_exit(code); }

}  // namespace kantar
