// Opens a folder in the desktop's file manager, or a web address in its
// browser (xdg-open here). Silent: what cannot be shown is no error for the
// caller.
#pragma once

#include <filesystem>
#include <string_view>

namespace kantar {

// Creates the folder first, then starts the opener with the folder as its
// only argument, no shell in between; does not wait for it.
void open_in_explorer(const std::filesystem::path& folder);

// Opens a fixed address in the desktop's web browser without waiting; only
// "http://" and "https://" addresses are passed on.
void open_in_browser(std::string_view url);

}  // namespace kantar
