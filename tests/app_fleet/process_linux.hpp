// What the window tests of the fleet need from the system: the program as a
// child process, its window found by title on the test's own Xvfb, the
// window manager's close message, and XTEST input through xdotool.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kantar::testing {

// A child that is killed and reaped when the object goes.
class Child {
public:
    static std::optional<Child> spawn(const std::vector<std::string>& argv);
    Child(Child&& o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }
    Child& operator=(Child&& o) noexcept {
        std::swap(pid_, o.pid_);
        std::swap(status_, o.status_);
        return *this;
    }
    Child(const Child&) = delete;
    ~Child();
    bool running();
    void signal(int sig);
    // The exit code once it ended within `limit`; -1 for a signal.
    std::optional<int> wait_exit_code(std::chrono::milliseconds limit);

private:
    explicit Child(int pid) : pid_(pid) {}
    int pid_ = -1;
    std::optional<int> status_;
};

// The top-level window whose _NET_WM_NAME (or WM_NAME) is `title`, 0 when none.
unsigned long find_window(const std::string& title);
// WM_PROTOCOLS / WM_DELETE_WINDOW, as a window manager sends on a close click.
bool send_delete_window(unsigned long window);
// The window's bottom-right corner (a 3 x 3 block 8 px in) shows this 0xRRGGBB colour.
bool window_corner_shows(unsigned long window, unsigned long rgb);
// The 0xRRGGBB pixels of the 7 x 7 block around (x, y) in the window; empty
// when the window is not viewable or the block not inside it.
std::vector<unsigned long> window_block(unsigned long window, int x, int y);
// Mapped and viewable right now.
bool window_viewable(unsigned long window);
// The window's origin on the screen.
std::optional<std::pair<int, int>> window_origin(unsigned long window);
// The screen position of the window's centre.
std::optional<std::pair<int, int>> window_centre(unsigned long window);
// The mapped override-redirect children of the root (popup menus, tooltips)
// whose WM_CLASS name or class holds `owner` (wine: the process' file name),
// so that a test can wait for a menu to open before it types into it.
std::vector<unsigned long> popup_windows(const std::string& owner);
// The viewable windows inside `parent` (at any depth) whose WM_CLASS name or
// class holds `owner`: the icons a tray host has docked, found by their owner.
std::vector<unsigned long> docked_windows(unsigned long parent, const std::string& owner);

// The state a window manager gave the window in its WM_STATE property
// (1 normal, 3 iconic); nullopt when it has none (withdrawn, or no manager).
std::optional<long> wm_state(unsigned long window);
// The window is in the window manager's _NET_CLIENT_LIST on the root.
bool in_client_list(unsigned long window);
// The window's _NET_WM_STATE holds the atom named `state` ("_NET_WM_STATE_HIDDEN").
bool has_net_wm_state(unsigned long window, const std::string& state);

// xdotool: a click at the screen position, or typing text.
bool xdotool_click(int x, int y);
bool xdotool_type(const std::string& text);
// Asks the window manager to minimise the window, as its title bar button does.
bool xdotool_minimise(unsigned long window);
// Keys by their X names ("Down", "Return") to the window that has the focus
// or a grab (an open menu).
bool xdotool_keys(const std::vector<std::string>& keys);

}  // namespace kantar::testing
