// startup.log beside config.json: one line per start-up event, appended by
// this process, check children and fallback processes alike.
#pragma once

#include "common/version.hpp"

#include <filesystem>
#include <string>
#include <string_view>

#include "common/local_time.hpp"

namespace kantar {

inline constexpr std::string_view kStartupAppVersion = kAppVersion;

std::filesystem::path startup_log_path();
// "[{time}] v1.3.6 {message}\n".
std::string startup_log_line(const LocalTime& time, std::string_view message);
// Appends one line; returns the path of startup.log whether or not that worked.
std::filesystem::path append_startup_log(std::string_view message);

}  // namespace kantar
