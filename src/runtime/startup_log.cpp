/*
 * Builds the path of startup.log next to the config file and its time-stamped, version-tagged
 * lines, and appends one line per call.
 */
#include "runtime/startup_log.hpp"

#include <fmt/format.h>

#include "runtime/append_file.hpp"
#include "settings/paths.hpp"

namespace kantar {

std::filesystem::path startup_log_path() { return config_file_path().replace_filename("startup.log"); }

std::string startup_log_line(const LocalTime& time, std::string_view message) {
    return fmt::format("[{}] v{} {}\n", format_file_timestamp(time), kStartupAppVersion, message);
}

// The path is returned even when the append failed, so a message box can still name the file.
std::filesystem::path append_startup_log(std::string_view message) {
    std::filesystem::path path = startup_log_path();
    append_to_file(path, startup_log_line(local_now(), message));
    return path;
}

}  // namespace kantar
