// One row of a scale's events list and its level. The list operations, the
// filters and the export live in logs.hpp.
#pragma once

#include <cstdint>
#include <string>

namespace kantar {

enum class LogLevel : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

// The level filter value that lets every level through.
inline constexpr std::uint8_t kAllLevels = 255;

struct LogEntry {
    std::string text;  // "[HH:MM:SS] message"
    LogLevel level = LogLevel::Info;

    bool operator==(const LogEntry&) const = default;
};

}  // namespace kantar
