// The system's text for an error number, as the user sees it in messages.
#pragma once

#include <string>

namespace kantar {

std::string system_error_text(int error_number);

}  // namespace kantar
