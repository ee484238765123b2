// Errors of the settings file layer: a kind that callers may test and the text
// that reaches the user (the system's message with its number, or a fixed text).
#pragma once

#include <string>

namespace kantar {

// Unsupported: the file system refuses the operation itself (hard links on some).
enum class FileErrorKind { Other, NotFound, AlreadyExists, InvalidInput, InvalidData, Unsupported };

struct FileError {
    FileErrorKind kind = FileErrorKind::Other;
    std::string text;
    int os_code = 0;  // the system's error number behind it; 0 for the fixed texts
};

}  // namespace kantar
