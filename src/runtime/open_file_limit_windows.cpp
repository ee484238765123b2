#include "runtime/open_file_limit.hpp"

namespace kantar {

// Nothing to raise: the program's files, sockets and ports are Win32 handles
// and sockets, which have no per-process limit near the fleet's needs. (The C
// runtime's stream limit, _setmaxstdio, covers FILE streams, which the
// program does not keep open.)
void raise_open_file_limit() {}

}  // namespace kantar
