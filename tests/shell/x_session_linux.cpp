/*
 * Runs the helper processes for the display tests on Linux. ChildProcess starts programs with
 * posix_spawnp, and when it is dropped it kills and reaps any child that has not ended; Xvfb,
 * trayer, openbox and xdotool are all started through it. XvfbServer lets Xvfb choose a free
 * display and reads the number back through a pipe. It then waits until the server accepts clients
 * before pointing DISPLAY at it, and restores the old DISPLAY in its destructor. The tray and
 * window manager helpers check their X selections through fresh connections to the current
 * DISPLAY, so they need a display to be set first.
 */
#include "shell/x_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

// gtest first: Xlib defines macros such as None and Bool.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

// environ is passed to posix_spawnp, so children inherit this process's environment, including the
// DISPLAY set by XvfbServer.
extern char** environ;

namespace kantar::testing {

namespace {
using Clock = std::chrono::steady_clock;
}

ChildProcess::~ChildProcess() { reset(); }

// A child that has not been reaped is killed with SIGKILL and waited for, so dropping a
// ChildProcess leaves no zombie; a child already reaped by running() is left alone.
void ChildProcess::reset() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    pid_ = -1;
    status_.reset();
}

// The moved-from object gets pid -1, so its destructor and reset do nothing.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
    if (this != &o) {
        // The child this object held is killed and reaped first; then the other object's child
        // takes its place.
        reset();
        pid_ = o.pid_;
        status_ = o.status_;
        o.pid_ = -1;
    }
    return *this;
}

std::optional<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv, const std::vector<FdMap>& fds) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // True when the caller maps some descriptor onto this child number; that standard stream is
    // then not redirected to /dev/null.
    auto mapped = [&](int child) {
        for (auto& m : fds)
            if (m.child == child) return true;
        return false;
    };
    if (!mapped(0)) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!mapped(1)) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!mapped(2)) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // dup2 onto the same number would keep close-on-exec, so callers pass
    // descriptors above the standard ones.
    for (auto& m : fds) posix_spawn_file_actions_adddup2(&fa, m.ours, m.child);
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0]; a non-zero rc means no child was created, and spawn
    // returns nullopt.
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return std::nullopt;
    ChildProcess c;
    c.pid_ = pid;
    return c;
}

bool ChildProcess::running() {
    if (pid_ <= 0 || status_) return false;
    int st = 0;
    // Reaping with WNOHANG stores the wait status; after that the pid is never signalled or waited
    // for again.
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = st;
        return false;
    }
    return true;
}

void ChildProcess::signal(int sig) {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

// Polls running() until the child ends or `limit` passes; nullopt means it was still running.
std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    wait_until([&] { return !running(); }, limit);
    return status_;
}

XvfbServer::XvfbServer() {
    // The old DISPLAY is kept so the destructor can restore it, or unset it if there was none.
    if (const char* d = std::getenv("DISPLAY")) old_display_ = d;
    int fds[2];
    // Both ends are close-on-exec, so no child inherits them; Xvfb gets the write end only through
    // the dup2 action, and the new descriptor dup2 makes has that flag cleared.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    // The write end is moved to descriptor 10 or higher, away from 3, so the dup2 onto descriptor
    // 3 makes a real copy.
    int wfd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);
    server_ = ChildProcess::spawn(
        {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24"}, {{wfd, 3}});
    ::close(wfd);
    if (!server_) {
        ::close(fds[0]);
        ADD_FAILURE() << "Xvfb could not be started";
        return;
    }
    // Xvfb writes the display number and a line feed once it accepts clients.
    std::string number;
    auto end = Clock::now() + std::chrono::seconds(30);
    // Reads in 100 ms polls for up to 30 s until a line feed arrives; a read that returns zero or
    // fails ends the loop early.
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    auto nl = number.find('\n');
    // A line feed with no digits before it counts as no report.
    if (nl == std::string::npos || nl == 0) {
        ADD_FAILURE() << "Xvfb did not report its display";
        return;
    }
    // A report of "1\n" becomes the display ":1".
    std::string display = ":" + number.substr(0, nl);
    // -noreset above: by default Xvfb resets when its last client leaves, and
    // refuses connections for a moment while it does.
    bool accepts = wait_until(
        [&] {
            Display* d = XOpenDisplay(display.c_str());
            if (d) XCloseDisplay(d);
            return d != nullptr;
        },
        std::chrono::seconds(20));
    if (!accepts) {
        ADD_FAILURE() << "Xvfb " << display << " accepts no clients";
        return;
    }
    // DISPLAY is set only after a client has connected, so ok() is true only for a server that
    // accepts clients.
    display_ = display;
    ::setenv("DISPLAY", display_.c_str(), 1);
}

XvfbServer::~XvfbServer() {
    if (server_) {
        server_->signal(SIGTERM);
        // If SIGTERM has not ended Xvfb within 10 s it gets SIGKILL, and the ChildProcess
        // destructor then reaps it.
        if (!server_->wait_for_exit(std::chrono::seconds(10))) server_->signal(SIGKILL);
    }
    if (old_display_)
        ::setenv("DISPLAY", old_display_->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

bool tray_selection_owned() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    // The selection name carries the default screen number; for screen 0 it is
    // _NET_SYSTEM_TRAY_S0.
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(d));
    Atom sel = XInternAtom(d, name.c_str(), False);
    bool owned = XGetSelectionOwner(d, sel) != None;
    XCloseDisplay(d);
    return owned;
}

SilentTrayOwner::SilentTrayOwner() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    display_ = d;
    // A 1x1 window that is never mapped; it only serves as the selection owner.
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, 0);
    window_ = w;
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(d));
    const Atom sel = XInternAtom(d, name.c_str(), False);
    XSetSelectionOwner(d, sel, w, CurrentTime);
    // The owner is read back, and ok() reports whether this window really became the owner.
    owns_ = XGetSelectionOwner(d, sel) == w;
    // Requests that reach the window (the dock request) are never read.
    XSync(d, False);
}

SilentTrayOwner::~SilentTrayOwner() {
    auto* d = static_cast<Display*>(display_);
    if (!d) return;
    XDestroyWindow(d, static_cast<Window>(window_));  // gives the selection up
    XCloseDisplay(d);
    // Waits up to 10 s until the server shows the selection as free, so the next test does not
    // find this owner still holding it.
    wait_until([] { return !tray_selection_owned(); }, std::chrono::seconds(10));
}

std::optional<ChildProcess> start_tray_host() {
    // trayer's standard error goes to a temporary file, copied onto descriptor 2 from a descriptor
    // numbered 10 or higher; the file is read only if trayer never takes the selection.
    FILE* err = std::tmpfile();
    int efd = ::fcntl(fileno(err), F_DUPFD_CLOEXEC, 10);
    auto host = ChildProcess::spawn({"trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height",
                                     "32", "--iconspacing", "4"},
                                    {{efd, 2}});
    ::close(efd);
    if (!host) return std::nullopt;
    // Waits up to 20 s for trayer to own the tray selection; on failure the message says whether
    // trayer is still running and gives up to 2047 bytes of its standard error.
    if (!wait_until([] { return tray_selection_owned(); }, std::chrono::seconds(20))) {
        std::rewind(err);
        char buf[2048] = {};
        size_t n = std::fread(buf, 1, sizeof buf - 1, err);
        ADD_FAILURE() << "trayer running " << host->running() << ": " << std::string(buf, n);
        std::fclose(err);
        return std::nullopt;
    }
    std::fclose(err);
    return host;
}

namespace {

bool window_manager_selection_owned() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const std::string name = "WM_S" + std::to_string(XDefaultScreen(d));
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
    XCloseDisplay(d);
    return owned;
}

}  // namespace

std::optional<ChildProcess> start_window_manager() {
    // No session manager: the test's display has none.
    auto wm = ChildProcess::spawn({"openbox", "--sm-disable"});
    if (!wm) return std::nullopt;
    // The wait also ends if openbox exits, and the running() check after it separates an exit from
    // success, so a dead openbox fails at once instead of after 20 s.
    if (!wait_until([&] { return window_manager_selection_owned() || !wm->running(); }, std::chrono::seconds(20)) ||
        !wm->running()) {
        ADD_FAILURE() << "openbox took no window manager selection (running " << wm->running() << ")";
        return std::nullopt;
    }
    return wm;
}

// Returns true only when the tray selection is free again within 10 s, whatever became of the
// process.
bool stop_tray_host(ChildProcess& host) {
    host.signal(SIGTERM);
    if (!host.wait_for_exit(std::chrono::seconds(10))) {
        host.signal(SIGKILL);
        host.wait_for_exit(std::chrono::seconds(10));
    }
    return wait_until([] { return !tray_selection_owned(); }, std::chrono::seconds(10));
}

bool xtest_click(int x, int y, int button, int times) {
    FILE* err = std::tmpfile();
    int efd = ::fcntl(fileno(err), F_DUPFD_CLOEXEC, 10);
    // Moves the pointer, then clicks `button` `times` times with 60 ms between clicks.
    auto p = ChildProcess::spawn({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
                                  std::to_string(times), "--delay", "60", std::to_string(button)},
                                 {{efd, 2}});
    ::close(efd);
    if (!p) return false;
    auto st = p->wait_for_exit(std::chrono::seconds(20));
    // Success means a normal exit with status 0 within 20 s; any other outcome adds xdotool's
    // standard error to the failure.
    if (!(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0)) {
        std::rewind(err);
        char buf[2048] = {};
        size_t n = std::fread(buf, 1, sizeof buf - 1, err);
        ADD_FAILURE() << "xdotool failed, status " << (st ? *st : -1) << ": " << std::string(buf, n);
    }
    std::fclose(err);
    return st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0;
}

}  // namespace kantar::testing
