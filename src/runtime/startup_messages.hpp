// The texts of the start-up boxes that every failure and the second copy use.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kantar {

std::string startup_failure_text(std::string_view message, const std::filesystem::path& log_path);
std::string already_running_text(const std::filesystem::path& log_path);

// Logs the message to startup.log and shows the failure box with it.
void show_startup_failure(std::string_view message);

}  // namespace kantar
