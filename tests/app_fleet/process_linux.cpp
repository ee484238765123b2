/*
 * Spawns and reaps child processes for the tests and inspects windows through Xlib: finding a
 * window by title or class, reading corner and block pixels, position, mapping and window-manager
 * properties, and driving input through xdotool child processes. Each X helper opens its own
 * connection through DisplayHandle and closes it when it returns, so no connection is shared
 * between calls and window ids travel as unsigned long. A Child keeps its pid and, once waitpid
 * has reaped it, the wait status. Its destructor kills and reaps any child not yet seen to exit.
 */
#include "app_fleet/process_linux.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

// Passed to posix_spawnp so the child gets the test process's whole environment.
extern char** environ;

namespace kantar::testing {

std::optional<Child> Child::spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow argv's strings, which only need to outlive the spawn call; the
    // const_cast matches posix_spawn's char* interface.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only stdin is redirected, so a child cannot block reading the terminal; stdout and stderr
    // stay the test's own.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawnp looks argv[0] up on PATH; a non-zero result is the spawn error and yields
    // nullopt.
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return std::nullopt;
    return Child(pid);
}

// A child whose exit running() already recorded is not signalled again; any other is killed
// outright and reaped so it leaves no zombie.
Child::~Child() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
}

bool Child::running() {
    if (status_) return false;
    int st = 0;
    // WNOHANG makes this a poll: a result of 0 means the child is still running, and the status is
    // cached the first time waitpid reaps it.
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = st;
        return false;
    }
    return true;
}

void Child::signal(int sig) {
    // No signal after reaping, since the pid may then belong to another process.
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

// Polls every 20 ms; on timeout returns nullopt with the child still running, which is left to the
// destructor.
std::optional<int> Child::wait_exit_code(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal rather than exit gives -1.
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

namespace {

// The program creates and drops windows while a test walks the tree: a window
// that vanished in between is an error to skip, not a reason to end the test.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct DisplayHandle {
    // The comma operator installs the ignoring error handler before the connection opens, so it
    // covers every query in this file; nullptr opens the display named by DISPLAY.
    Display* d = (XSetErrorHandler(&ignore_x_error), XOpenDisplay(nullptr));
    ~DisplayHandle() {
        if (d) XCloseDisplay(d);
    }
};

bool class_holds(Display* d, Window w, const std::string& owner) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return false;
    // Xlib allocates both strings, so they are copied before being freed; either may be absent.
    const std::string name = hint.res_name ? hint.res_name : "", cls = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    // A substring match on either the instance or the class name counts.
    return name.find(owner) != std::string::npos || cls.find(owner) != std::string::npos;
}

std::string window_title(Display* d, Window w) {
    // Reads _NET_WM_NAME as UTF8_STRING, up to 1024 32-bit units; a window that only has WM_NAME
    // gives an empty title.
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Depth-first from w; the first match ends the walk, and 0 means none was found or the tree query
// failed on a vanished window.
Window search(Display* d, Window w, const std::string& title) {
    if (window_title(d, w) == title) return w;
    Window root, parent;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = search(d, kids[i], title);
    if (kids) XFree(kids);
    return found;
}

bool run_xdotool(const std::vector<std::string>& argv) {
    auto child = Child::spawn(argv);
    if (!child) return false;
    // Spawn failure, a 20 s timeout or a non-zero exit all give false; on timeout the Child's
    // destructor kills xdotool.
    auto code = child->wait_exit_code(std::chrono::seconds(20));
    return code && *code == 0;
}

}  // namespace

unsigned long find_window(const std::string& title) {
    DisplayHandle h;
    if (!h.d) return 0;
    return search(h.d, DefaultRootWindow(h.d), title);
}

bool send_delete_window(unsigned long window) {
    DisplayHandle h;
    if (!h.d) return false;
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    // The same WM_PROTOCOLS/WM_DELETE_WINDOW message a window manager sends to ask a window to
    // close.
    e.xclient.message_type = XInternAtom(h.d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(h.d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // True only means the request was sent, not that the program closed the window.
    const bool sent = XSendEvent(h.d, window, False, NoEventMask, &e) != 0;
    XFlush(h.d);
    return sent;
}

bool window_corner_shows(unsigned long window, unsigned long rgb) {
    DisplayHandle h;
    XWindowAttributes a{};
    if (!h.d || !XGetWindowAttributes(h.d, window, &a) || a.map_state != IsViewable || a.width < 16 || a.height < 16)
        return false;
    // A 3x3 block whose top-left pixel is 11 px in from the right and bottom edges; for an 800x600
    // window that is x 789..791, y 589..591.
    XImage* image = XGetImage(h.d, window, a.width - 11, a.height - 11, 3, 3, AllPlanes, ZPixmap);
    if (!image) return false;
    bool all = true;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) all = all && (XGetPixel(image, x, y) & 0xFFFFFF) == rgb;
    XDestroyImage(image);
    return all;
}

std::vector<unsigned long> window_block(unsigned long window, int x, int y) {
    DisplayHandle h;
    XWindowAttributes a{};
    // The 7x7 block centred on (x, y) must lie wholly inside the window, e.g. x from 3 to width-4.
    if (!h.d || !XGetWindowAttributes(h.d, window, &a) || a.map_state != IsViewable || x < 3 || y < 3 ||
        x + 4 > a.width || y + 4 > a.height)
        return {};
    XImage* image = XGetImage(h.d, window, x - 3, y - 3, 7, 7, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<unsigned long> block;
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 7; ++col) block.push_back(XGetPixel(image, col, row) & 0xFFFFFF);
    XDestroyImage(image);
    return block;
}

bool window_viewable(unsigned long window) {
    DisplayHandle h;
    XWindowAttributes a{};
    return h.d && XGetWindowAttributes(h.d, window, &a) && a.map_state == IsViewable;
}

std::optional<std::pair<int, int>> window_origin(unsigned long window) {
    DisplayHandle h;
    if (!h.d) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The window's top-left corner in root coordinates.
    if (!XTranslateCoordinates(h.d, window, DefaultRootWindow(h.d), 0, 0, &x, &y, &child)) return std::nullopt;
    return std::pair(x, y);
}

std::optional<std::pair<int, int>> window_centre(unsigned long window) {
    DisplayHandle h;
    if (!h.d) return std::nullopt;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(h.d, window, &a)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // Integer halves of the size, mapped to root coordinates.
    if (!XTranslateCoordinates(h.d, window, DefaultRootWindow(h.d), a.width / 2, a.height / 2, &x, &y, &child))
        return std::nullopt;
    return std::pair(x, y);
}

std::vector<unsigned long> popup_windows(const std::string& owner) {
    DisplayHandle h;
    std::vector<unsigned long> out;
    if (!h.d) return out;
    Window root, parent;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(h.d, DefaultRootWindow(h.d), &root, &parent, &kids, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a{};
        // Only direct children of the root that are mapped and override-redirect, which the window
        // manager does not reparent, count as popups.
        if (!XGetWindowAttributes(h.d, kids[i], &a) || a.map_state != IsViewable || !a.override_redirect) continue;
        if (class_holds(h.d, kids[i], owner)) out.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return out;
}

namespace {

void collect_docked(Display* d, Window w, const std::string& owner, std::vector<unsigned long>& out) {
    Window root, parent;
    Window* kids = nullptr;
    unsigned int n = 0;
    // Unmapped subtrees are skipped, and the walk does not descend into a window once its class
    // matches.
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
        if (class_holds(d, kids[i], owner))
            out.push_back(kids[i]);
        else
            collect_docked(d, kids[i], owner, out);
    }
    if (kids) XFree(kids);
}

}  // namespace

std::vector<unsigned long> docked_windows(unsigned long parent, const std::string& owner) {
    DisplayHandle h;
    std::vector<unsigned long> out;
    if (h.d) collect_docked(h.d, parent, owner, out);
    return out;
}

namespace {

// The 32-bit items of a window's property, empty when it has none.
std::vector<unsigned long> property_items(Display* d, Window w, const char* name, Atom type) {
    Atom actual;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib returns format-32 data as an array of long, hence the unsigned long copy; other
        // formats give an empty result.
        if (format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

}  // namespace

std::optional<long> wm_state(unsigned long window) {
    DisplayHandle h;
    if (!h.d) return std::nullopt;
    const Atom type = XInternAtom(h.d, "WM_STATE", False);
    const auto items = property_items(h.d, window, "WM_STATE", type);
    if (items.empty()) return std::nullopt;
    // The first WM_STATE item is the ICCCM state: 0 withdrawn, 1 normal, 3 iconic.
    return static_cast<long>(items.front());
}

bool in_client_list(unsigned long window) {
    DisplayHandle h;
    if (!h.d) return false;
    // _NET_CLIENT_LIST on the root holds the windows the window manager manages.
    const auto items = property_items(h.d, DefaultRootWindow(h.d), "_NET_CLIENT_LIST", XA_WINDOW);
    return std::find(items.begin(), items.end(), window) != items.end();
}

bool has_net_wm_state(unsigned long window, const std::string& state) {
    DisplayHandle h;
    if (!h.d) return false;
    const auto items = property_items(h.d, window, "_NET_WM_STATE", XA_ATOM);
    // state is an atom name such as _NET_WM_STATE_HIDDEN.
    return std::find(items.begin(), items.end(), XInternAtom(h.d, state.c_str(), False)) != items.end();
}

bool xdotool_click(int x, int y) {
    // The 0.2 s pause lets the program see the pointer move before the click.
    return run_xdotool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"});
}

// 80 ms between keystrokes.
bool xdotool_type(const std::string& text) { return run_xdotool({"xdotool", "type", "--delay", "80", text}); }

bool xdotool_minimise(unsigned long window) {
    return run_xdotool({"xdotool", "windowminimize", std::to_string(window)});
}

bool xdotool_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "80"};
    // The key names follow the options, each as its own argument.
    argv.insert(argv.end(), keys.begin(), keys.end());
    return run_xdotool(argv);
}

}  // namespace kantar::testing
