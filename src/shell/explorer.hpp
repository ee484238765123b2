// Opens a folder in the desktop's file manager (xdg-open here). Silent:
// a folder that cannot be shown is no error for the caller.
#pragma once

#include <filesystem>

namespace kantar {

// Creates the folder first, then starts the opener with the folder as its
// only argument, no shell in between; does not wait for it.
void open_in_explorer(const std::filesystem::path& folder);

}  // namespace kantar
