// The window class of the program's main window on Windows: GLFW registers
// its windows under this name (its build sets _GLFW_WNDCLASSNAME to the same
// text, cmake/windows-gui/CMakeLists.txt). A second copy looks for the
// running one's window by this class as well as its title, since a message
// box of another copy, or an Explorer window of a folder, can carry the same
// title.
#pragma once

namespace kantar {

inline constexpr const wchar_t* kMainWindowClass = L"PAVRONKantarWindow";

}  // namespace kantar
