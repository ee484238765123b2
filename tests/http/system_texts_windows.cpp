#include "system_texts.hpp"

#include <winsock2.h>

#include "common/os_error.hpp"

namespace kantar::testing {

// FormatMessage's own text, unchanged ("Connection refused." under wine).
std::string connection_refused_text() { return system_error_text(WSAECONNREFUSED); }

}  // namespace kantar::testing
