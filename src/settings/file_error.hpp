// Errors of the settings file layer: a kind that callers may test and the text
// that reaches the user (the system's message with its number, or a fixed text).
#pragma once

#include <string>

namespace kantar {

enum class FileErrorKind { Other, NotFound, AlreadyExists, InvalidInput, InvalidData };

struct FileError {
    FileErrorKind kind = FileErrorKind::Other;
    std::string text;
};

}  // namespace kantar
