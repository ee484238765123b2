#include "common/os_error.hpp"

#include <string.h>

namespace kantar {

std::string system_error_text(int error_number) {
    char buffer[256];
    // The GNU variant returns the text, which may or may not be in buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("errno ") + std::to_string(error_number);
}

}  // namespace kantar
