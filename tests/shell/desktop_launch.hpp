// What a desktop would run for an autostart entry, worked out independently
// of our own parser: GLib's key-file reader unescapes the Exec string, the
// field code %% becomes %, and GLib's shell-word parser splits it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kantar::testing {

std::vector<std::string> launcher_argv(const std::filesystem::path& entry);

}  // namespace kantar::testing
