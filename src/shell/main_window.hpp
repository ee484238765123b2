// What the shell needs of the main window, so the tray does not depend on the
// GUI frame: the frame implements this over its own window.
#pragma once

#include <string_view>

namespace kantar {

inline constexpr std::string_view kMainWindowTitle = "PAVRON Kantar Programı";

class MainWindowControl {
public:
    virtual ~MainWindowControl() = default;
    virtual bool is_visible() const = 0;
    virtual bool is_minimised() const = 0;
    virtual void show() = 0;
    virtual void restore() = 0;
    virtual void bring_to_front() = 0;
    // Asks the frame loop for a frame at once.
    virtual void request_repaint() = 0;
};

// Shows a hidden window, restores a minimised one, raises it and asks for a
// frame, in that order.
void show_main_window(MainWindowControl& window);

}  // namespace kantar
