// Processes the display tests need: a private Xvfb (chosen with -displayfd,
// never a fixed number), a tray host, XTEST clicks, and bounded polls.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/wait_until.hpp"

namespace kantar::testing {

// A child process that is killed and reaped when the object goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& o) noexcept;
    ChildProcess& operator=(ChildProcess&& o) noexcept;

    // A descriptor of ours and the number the child sees it as.
    struct FdMap {
        int ours;
        int child;
    };
    // Found on PATH; standard input, output and error are /dev/null unless
    // `fds` maps something onto them.
    static std::optional<ChildProcess> spawn(const std::vector<std::string>& argv, const std::vector<FdMap>& fds = {});
    int pid() const { return pid_; }
    bool running();
    void signal(int sig);
    // The wait status once it ended within `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

private:
    void reset();
    int pid_ = -1;
    std::optional<int> status_;
};

class XvfbServer {
public:
    XvfbServer();  // sets DISPLAY for this process; adds a failure when Xvfb cannot start
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    const std::string& display() const { return display_; }
    bool ok() const { return !display_.empty(); }

private:
    std::optional<ChildProcess> server_;
    std::string display_;
    std::optional<std::string> old_display_;
};

// Whether a client owns _NET_SYSTEM_TRAY_S0 on the current DISPLAY.
bool tray_selection_owned();
// `trayer` on the current DISPLAY; waits until it owns the tray selection.
std::optional<ChildProcess> start_tray_host();
// Ends the host and waits until the selection is free again.
bool stop_tray_host(ChildProcess& host);

// `openbox` on the current DISPLAY, with the settings Debian installs; waits
// until it owns the window manager selection (WM_S<screen>).
std::optional<ChildProcess> start_window_manager();

// A client that takes the tray selection and then does nothing: it never
// embeds an icon, as a hung or broken panel would not. Releases it when it goes.
class SilentTrayOwner {
public:
    SilentTrayOwner();
    ~SilentTrayOwner();
    SilentTrayOwner(const SilentTrayOwner&) = delete;
    SilentTrayOwner& operator=(const SilentTrayOwner&) = delete;
    bool ok() const { return owns_; }

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    bool owns_ = false;
};

// Moves the pointer and clicks through XTEST (xdotool); true when it ran.
bool xtest_click(int x, int y, int button, int times = 1);

}  // namespace kantar::testing
