#include "common/os_error.hpp"

#include "common/busy_retry.hpp"

#include <string.h>

namespace kantar {

std::string system_error_text(int error_number) {
    char buffer[256];
    // The GNU variant returns the text, which may or may not be in buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("errno ") + std::to_string(error_number);
}

// Linux has no share modes or mandatory locks: EACCES, EBUSY and the like are
// lasting answers there.
bool os_error_is_busy(int, std::initializer_list<std::filesystem::path>) { return false; }

}  // namespace kantar
