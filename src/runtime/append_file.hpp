// Appending one line to a log shared with other processes.
#pragma once

#include <filesystem>
#include <string_view>

namespace kantar {

// Creates the folder (errors ignored), opens the file for appending (created
// when missing), writes the bytes with a single write and closes it again.
// O_APPEND makes lines from several processes interleave whole. False on any failure.
bool append_to_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kantar
