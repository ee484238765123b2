// The real executable as its users start it: exit codes, startup.log,
// reports, the second copy and the crash log, each in a sandboxed home.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <set>
#include <thread>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app_frame/xvfb_display.hpp"
#include "runtime/run_process.hpp"
#include "shell/instance_lock.hpp"
#include "support/temp_dir.hpp"

#include <sys/resource.h>

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kantar {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::read_file;
using testing::run_process;

// Paths of the program under test and of a separate crash-test executable, both fixed by the
// build; every test starts one of them as a child process with the sandboxed home in place.
const std::filesystem::path kExe = KANTAR_EXE;
const std::filesystem::path kCrashChild = KANTAR_CRASH_CHILD;

// Splits text into the lines that end with a newline. Text after the last newline is not returned,
// so "a\nb" yields only {"a"} and empty text yields an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Each pass takes the piece between `start` and the next newline, then moves `start` just past
    // that newline.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

// The messages of startup.log without their time stamps.
std::vector<std::string> log_messages(const std::filesystem::path& log) {
    // Groups the log's lines into messages so that the tests can compare whole messages without
    // depending on the time.
    std::vector<std::string> out;
    for (const auto& l : lines_of(read_file(log))) {
        // A header line is '[', 23 characters of stamp in positions 1 to 23, then "] v1.3.6 " in
        // positions 24 to 32. Its message is everything from position 33 on. The length test
        // requires at least two characters of message. Other lines continue the previous message,
        // or stand alone if none came before.
        if (l.size() > 34 && l.front() == '[' && l.substr(24, 9) == "] v1.3.6 ")
            out.push_back(l.substr(33));
        else if (!out.empty())
            out.back() += "\n" + l;  // a pretty-printed report inside a message
        else
            out.push_back(l);
    }
    return out;
}

// Full path strings of every entry below `root`, so that two snapshots can be compared to show
// that a run created or removed nothing. Throws if `root` does not exist.
std::set<std::string> tree(const std::filesystem::path& root) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) names.insert(e.path().string());
    return names;
}

// Text of a finished run for failure messages. A missing exit code or signal prints as "-", so a
// run ended by a signal is clearly different from a normal exit.
std::string describe(const ProcessResult& r) {
    return fmt::format("exit={} signal={} killed={} elapsed={:.2f}s\nstdout: {}\nstderr: {}",
                       r.exit_code ? std::to_string(*r.exit_code) : "-", r.signal ? std::to_string(*r.signal) : "-",
                       r.killed_at_limit, r.elapsed.count(), r.out, r.err);
}

// Keys in the order they appear in the file, since ordered_json keeps insertion order. Comparing
// against a list therefore checks both which keys are present and their sequence.
std::vector<std::string> keys_of(const nlohmann::ordered_json& j) {
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    return keys;
}

// Windows of other processes may vanish while we look at them.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A top-level window with exactly this _NET_WM_NAME (no window manager runs).
Window find_titled_window(Display* d, const std::string& title) {
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    Window found = None;
    // Only direct children of the root are searched, since without a window manager the program's
    // windows are not reparented.
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return None;
    // A window matches only if its property has the UTF8_STRING type.
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    // Stops at the first child whose title matches.
    for (unsigned int i = 0; i < n && found == None; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads at most 64 four-byte units, which is 256 bytes, so only titles up to that length
        // can match. With 8-bit data, `count` is the byte count, so the comparison covers exactly
        // the stored bytes.
        if (XGetWindowProperty(d, children[i], name, 0, 64, False, utf8, &type, &format, &count, &after, &data) == 0 &&
            data && std::string(reinterpret_cast<char*>(data), count) == title)
            found = children[i];
        if (data) XFree(data);
    }
    // Both the child list and every property buffer belong to Xlib and are released with XFree.
    if (children) XFree(children);
    return found;
}

// True once the process has ended (a zombie not yet reaped counts).
bool process_ended(int pid) {
    // The state letter comes two characters after the last ')', because the command name in
    // parentheses may itself contain spaces or ')'. For "123 (k) S 1 …" the ')' is at index 6 and
    // index 8 holds 'S', so the process is still running.
    const std::string stat = read_file(fmt::format("/proc/{}/stat", pid));
    const auto paren = stat.rfind(')');
    // If no ')' is found, as for empty text, or nothing follows it, the process counts as ended
    // and any wait for it stops.
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z';
}

// WM_NAME decoded as a window manager that reads only it would show it.
std::optional<std::string> wm_name_text(Display* d, Window w) {
    XTextProperty prop{};
    // A failed read or an empty value gives nullopt, so the caller can tell "no WM_NAME" apart
    // from an empty title.
    if (!XGetWMName(d, w, &prop) || prop.value == nullptr) return std::nullopt;
    std::optional<std::string> text;
    char** list = nullptr;
    int count = 0;
    // Only the first string of the converted list is kept. On a failed conversion `text` stays
    // empty, but the property is still freed.
    if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) == Success && count > 0) text = list[0];
    if (list) XFreeStringList(list);
    XFree(prop.value);
    return text;
}

// Waits (bounded, and only while the process `pid` runs) for the titled
// window and sends it the window manager's close request; false when it never
// appeared. With `wm_name`, its WM_NAME is read back first.
bool close_window_when_shown(const std::string& display, const std::string& title, std::chrono::seconds limit,
                             int pid = -1, std::optional<std::string>* wm_name = nullptr) {
    // Opens its own connection, so the helper can run on the callback's thread while the test's
    // connections stay untouched.
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    // The handler is global to the process, so X errors caused by windows that vanish mid-query
    // are ignored on every connection from now on.
    XSetErrorHandler(&ignore_x_error);
    const auto give_up = std::chrono::steady_clock::now() + limit;
    Window w = None;
    // Polls every 20 ms until the window appears, the time limit passes, or the watched process
    // has ended. With the default `pid` of -1 only the time limit applies.
    while (w == None && std::chrono::steady_clock::now() < give_up && !(pid > 0 && process_ended(pid))) {
        w = find_titled_window(d, title);
        if (w == None) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (w != None) {
        // WM_NAME is read before the close request, while the window is sure to exist.
        if (wm_name) *wm_name = wm_name_text(d, w);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        // This is the message a window manager sends when the user closes a window. The program
        // must answer it by closing, which is how these tests end its run.
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        // With an empty event mask the event goes to the client that created the window. XFlush
        // pushes it out before the connection is closed.
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    }
    XCloseDisplay(d);
    return w != None;
}

// Each test gets a fresh sandboxed home. Every path the program writes is checked under
// settings(), and the whole home tree is compared in one test.
class StartupProcess : public ::testing::Test {
protected:
    std::filesystem::path settings() const { return home.settings_dir(); }
    std::filesystem::path startup_log() const { return settings() / "startup.log"; }

    // Declared before `no_boxes`, so the home exists before the environment is changed and is
    // removed after it is restored.
    testing::SandboxedHome home;
    // With message boxes off, failure texts reach stderr, where the tests look for them. The box
    // test removes this setting again.
    testing::EnvGuard no_boxes{"KANTAR_MESSAGE_BOX", "off"};
};

// Every argument list, including ones that mix in other options, must exit 0 with no output within
// 2 s and leave the home tree exactly as it was.
TEST_F(StartupProcess, CheckRuntimeEndsAtOnceAndTouchesNothing) {
    const auto before = tree(home.root());
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--check-runtime"},
                                                 {"--renderer", "Auto", "--check-runtime"},
                                                 {"--check-graphics", "--diagnose", "--renderer", "--check-runtime"}}) {
        const ProcessResult r = run_process(kExe, args, 10s);
        EXPECT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_LT(r.elapsed, 2s);
    }
    // Equal snapshots show that no settings directory, log or lock was created.
    EXPECT_EQ(tree(home.root()), before);
}

// Bad renderer options exit 2. Cases with a message must print the failure heading, the message
// and the log's path to stderr, and append that message to startup.log. The check-graphics cases
// exit 2 silently.
TEST_F(StartupProcess, BadRendererOptionsExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // empty: nothing logged, nothing shown
    };
    const std::vector<Case> cases = {
        {{"--renderer"}, "--renderer için değer eksik."},
        {{"--tray", "--renderer", "--tray"}, "--renderer için değer eksik."},
        {{"--renderer", "-x"}, "Geçersiz görüntüleme seçeneği: -x"},
        {{"--diagnose", "--renderer", "Auto"}, "Geçersiz görüntüleme seçeneği: Auto"},
        {{"--check-graphics", "--renderer", "bad"}, ""},
        {{"--check-graphics"}, ""},
        {{"--check-graphics", "--diagnostic-output"}, ""},
        {{"--check-graphics", "--diagnostic-output", "--tray"}, ""},
    };
    // All cases share one home, so the log grows across runs. The expected list collects the
    // messages in run order, and the final comparison checks the order as well.
    std::vector<std::string> expected_log;
    for (const auto& c : cases) {
        const ProcessResult r = run_process(kExe, c.args, 20s);
        EXPECT_EQ(r.exit_code, 2) << describe(r);
        // An empty message means a silent exit: nothing on stderr and nothing added to the log.
        if (c.message.empty()) {
            EXPECT_EQ(r.err, "") << describe(r);
        } else {
            expected_log.push_back(c.message);
            EXPECT_NE(r.err.find("PAVRON Kantar başlatılamadı.\n\n" + c.message + "\n\n"), std::string::npos)
                << describe(r);
            EXPECT_NE(r.err.find(startup_log().string()), std::string::npos) << describe(r);
        }
    }
    EXPECT_EQ(log_messages(startup_log()), expected_log);
    // Nothing but the log: no lock was taken, no report written.
    std::set<std::string> files;
    // Listing only the top level of the settings directory shows that the program created no lock
    // file or report next to the log.
    for (const auto& e : std::filesystem::directory_iterator(settings())) files.insert(e.path().filename().string());
    EXPECT_EQ(files, std::set<std::string>{"startup.log"});
}

// The test holds the instance lock itself, so the started copy sees another instance. With DISPLAY
// unset it can find no window to raise, searches, logs one line and exits 0.
TEST_F(StartupProcess, SecondCopyWaitsThenLogsItsLineAndExitsZero) {
    std::filesystem::create_directories(settings());
    InstanceLockResult first = acquire_instance_lock(settings() / "instance.lock");
    ASSERT_EQ(first.status, InstanceLockStatus::Acquired) << first.error;
    // The guard restores DISPLAY when the test ends.
    testing::EnvGuard no_display("DISPLAY", std::nullopt);  // no window can be found
    const ProcessResult r = run_process(kExe, {}, 30s);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    // The elapsed-time bounds check that the copy keeps searching for a while but does not hang.
    EXPECT_GE(r.elapsed, 3s) << "more than 2 whole seconds of looking";
    EXPECT_LT(r.elapsed, 15s);
    // The whole log must be exactly this one message, with no start line from a full launch.
    EXPECT_EQ(log_messages(startup_log()),
              std::vector<std::string>{
                  "Başka bir kopya çalışıyor veya başlatılıyor; henüz gösterilebilen pencere bulunamadı."});
    EXPECT_NE(r.err.find("PAVRON Kantar zaten çalışıyor veya başlatılıyor."), std::string::npos) << describe(r);
    EXPECT_FALSE(std::filesystem::exists(settings() / "crash.log"));
}

// "Max open files" of /proc/PID/limits: the soft and the hard limit.
std::optional<std::pair<std::string, std::string>> open_file_limits(int pid) {
    // A line such as "Max open files   1024   4096   files" yields soft "1024" and hard "4096". An
    // unlimited limit appears as the word "unlimited", which is why the values are kept as text.
    for (const auto& line : lines_of(read_file(fmt::format("/proc/{}/limits", pid)))) {
        if (!line.starts_with("Max open files")) continue;
        std::istringstream fields(line.substr(std::string_view("Max open files").size()));
        std::pair<std::string, std::string> limits;
        if (fields >> limits.first >> limits.second) return limits;
    }
    return std::nullopt;
}

// prlimit starts the program with a soft limit of 64 and the test's own hard limit. The callback
// watches /proc until the program itself shows both limits equal to the hard one.
TEST_F(StartupProcess, StartRaisesTheSoftLimitOfOpenFilesToTheHardLimit) {
    std::filesystem::create_directories(settings());
    InstanceLockResult first = acquire_instance_lock(settings() / "instance.lock");
    ASSERT_EQ(first.status, InstanceLockStatus::Acquired) << first.error;
    testing::EnvGuard no_display("DISPLAY", std::nullopt);  // the second copy's short path
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    // The hard limit must be above 64, so that raising the soft limit to it can be seen.
    ASSERT_GT(own.rlim_max, 64u);
    // Written the way /proc prints it, so it compares directly with the parsed text.
    const std::string hard = own.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(own.rlim_max);
    bool raised = false;
    std::optional<std::pair<std::string, std::string>> seen;
    // Before its exec, the child is prlimit. After it, the same pid becomes the program, so only
    // readings taken after the exec count.
    const ProcessResult r = run_process("/usr/bin/prlimit", {"--nofile=64:" + hard, kExe.string()}, 30s, [&](int pid) {
        const auto give_up = std::chrono::steady_clock::now() + 15s;
        while (!raised && std::chrono::steady_clock::now() < give_up && !process_ended(pid)) {
            // Only the program itself counts, not prlimit before its exec.
            std::error_code ec;
            // Both calls share `ec`. A failed read gives an empty path, so equivalent() then fails
            // and returns false instead of throwing.
            const bool program = std::filesystem::equivalent(
                std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), ec), kExe, ec);
            if (auto l = open_file_limits(pid); l && program) {
                seen = l;
                // The last reading is kept for the failure message, and polling continues every 5
                // ms until both values match.
                raised = l->first == hard && l->second == hard;
            }
            if (!raised) std::this_thread::sleep_for(5ms);
        }
    });
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(raised) << "last seen soft " << (seen ? seen->first : "-") << ", hard " << (seen ? seen->second : "-")
                        << ", expected " << hard;
}

// The test creates an unmapped window titled as the running copy would be, then holds the lock.
// The second copy must find that window, map it again, exit 0 quickly and write no startup.log.
TEST_F(StartupProcess, SecondCopyRaisesTheRunningCopysWindow) {
    testing::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    Display* d = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(d, nullptr);
    // The first copy's window, hidden as when it sits in the tray.
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
    // The title must match byte for byte, because the program looks the window up by its UTF-8
    // _NET_WM_NAME.
    const std::string title = "PAVRON Kantar Programı";
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XSync(d, False);
    std::filesystem::create_directories(settings());
    InstanceLockResult first = acquire_instance_lock(settings() / "instance.lock");
    ASSERT_EQ(first.status, InstanceLockStatus::Acquired) << first.error;

    const ProcessResult r = run_process(kExe, {}, 30s);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_LT(r.elapsed, 2.5s);
    EXPECT_FALSE(std::filesystem::exists(startup_log()));
    XWindowAttributes attrs{};
    XGetWindowAttributes(d, w, &attrs);
    // XCreateSimpleWindow leaves a window unmapped, so IsViewable here can only come from the
    // second copy.
    EXPECT_EQ(attrs.map_state, IsViewable) << "the hidden window was mapped again";
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}

// A plain start with an extra argument under Xvfb. The graphics check must pass with OpenGL in a
// child process, log five messages in order, write graphics-latest.json and leave no per-process
// report behind.
TEST_F(StartupProcess, AutomaticStartChecksOpenGlInAChildAndKeepsTheLatestReport) {
    testing::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    // After the check the main window opens; its close ends the program.
    bool window_shown = false;
    // The callback closes the main window once it appears, which makes the program exit 0. It
    // waits up to 60 s, which fits inside the 90 s run limit.
    const ProcessResult r = run_process(kExe, {"extra"}, 90s, [&](int) {
        window_shown = close_window_when_shown(xvfb.display(), "PAVRON Kantar Programı", 60s);
    });
    EXPECT_TRUE(window_shown) << describe(r);
    ASSERT_EQ(r.exit_code, 0) << describe(r);

    const auto messages = log_messages(startup_log());
    // The log must be read in full before indexing, so a short log fails here with its contents
    // shown instead of crashing.
    ASSERT_GE(messages.size(), 5u) << read_file(startup_log());
    EXPECT_TRUE(messages[0].starts_with("Başlangıç alındı; pid=")) << messages[0];
    EXPECT_NE(messages[0].find("; renderer=auto; işletim sistemi=Linux; sürüm="), std::string::npos) << messages[0];
    EXPECT_TRUE(messages[0].ends_with("; mimari=x86_64")) << messages[0];
    EXPECT_NE(messages[1].find("opengl"), std::string::npos) << messages[1];
    EXPECT_EQ(messages[2], "Görüntüleyici denetimi başlıyor: opengl; süre bütçesi=23 saniye");
    EXPECT_EQ(messages[3], "Görüntüleyici denetimi tamamlandı: opengl; işlem sonucu=Ok(())");
    EXPECT_EQ(messages[4], "Görüntüleme denetimi geçti; seçilen renderer=opengl");

    // The keys are compared in file order, including "error" even though the check passed.
    auto latest = nlohmann::ordered_json::parse(read_file(settings() / "graphics-latest.json"));
    EXPECT_EQ(keys_of(latest), (std::vector<std::string>{"adapter", "error", "rendered_pixels_verified", "renderer",
                                                         "status", "timestamp", "version"}));
    EXPECT_EQ(latest["status"], "passed");
    EXPECT_EQ(latest["renderer"], "opengl");
    EXPECT_EQ(latest["adapter"]["backend"], "OpenGL");
    EXPECT_EQ(keys_of(latest["adapter"]), (std::vector<std::string>{"backend", "name", "vendor", "version"}));
    // Per-process reports named "graphics-startup-" are kept only when the check fails, as the
    // next test shows.
    for (const auto& e : std::filesystem::directory_iterator(settings()))
        EXPECT_FALSE(e.path().filename().string().starts_with("graphics-startup-")) << e.path();
}

// OpenGL and Vulkan drivers are redirected to paths that do not exist, so every renderer fails.
// The program must exit 1, print the failure with its JSON report, and write the same report under
// both names.
TEST_F(StartupProcess, NoRendererWorksShowsTheFailureAndKeepsBothReports) {
    testing::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    testing::EnvGuard gl("LIBGL_DRIVERS_PATH", "/nonexistent");
    testing::EnvGuard vk("VK_ICD_FILENAMES", "/nonexistent.json");
    const ProcessResult r = run_process(kExe, {}, 120s);
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    // Three checks with a 23 s budget each must finish well within 75 s.
    EXPECT_LT(r.elapsed, 3 * 25s);
    EXPECT_NE(r.err.find("PAVRON Kantar başlatılamadı.\n\nUyumlu görüntüleyici başlatılamadı.\n{"), std::string::npos)
        << describe(r);

    std::filesystem::path per_process;
    // If several per-process reports existed, the last one in directory order would win. Only one
    // run happens here.
    for (const auto& e : std::filesystem::directory_iterator(settings()))
        if (e.path().filename().string().starts_with("graphics-startup-")) per_process = e.path();
    ASSERT_FALSE(per_process.empty());
    // Equal contents show that the latest report is a copy of this run's report.
    EXPECT_EQ(read_file(per_process), read_file(settings() / "graphics-latest.json"));
    auto report = nlohmann::ordered_json::parse(read_file(per_process));
    EXPECT_EQ(report["status"], "failed");
    EXPECT_EQ(report["renderer"], "auto");
    const std::string error = report["error"];
    EXPECT_TRUE(error.starts_with("opengl: çıkış=exit code: 1; OpenGL penceresi açılamadı")) << error;
    EXPECT_NE(error.find("; vulkan: çıkış=exit code: 1; "), std::string::npos) << error;
    EXPECT_NE(error.find("; software: çıkış=exit code: 1; "), std::string::npos) << error;
    EXPECT_EQ(report["rendered_pixels_verified"], false);

    const auto messages = log_messages(startup_log());
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().starts_with("Uyumlu görüntüleyici başlatılamadı.\n{")) << messages.back();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Görüntüleyici denetimi başlıyor: software; süre bütçesi=23 saniye"),
              messages.end());
}

// A check child for each renderer writes a passing report to the given path. The software case
// still reports a Vulkan backend, with a device type of "Cpu". The adapter keys depend on the
// backend.
TEST_F(StartupProcess, CheckGraphicsWritesAPassingReportWithTheAdapter) {
    testing::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    testing::TempDir out;
    struct Case {
        std::string renderer, backend;
        std::vector<std::string> adapter_keys;
    };
    // The software renderer lists the same adapter keys as Vulkan.
    const std::vector<Case> cases = {
        {"opengl", "OpenGL", {"backend", "name", "vendor", "version"}},
        {"vulkan", "Vulkan", {"backend", "device_type", "driver", "driver_info", "name"}},
        {"software", "Vulkan", {"backend", "device_type", "driver", "driver_info", "name"}},
    };
    for (const auto& c : cases) {
        const auto path = out / (c.renderer + ".json");
        const ProcessResult r = run_process(
            kExe, {"--check-graphics", "--renderer", c.renderer, "--diagnostic-output", path.string()}, 60s);
        EXPECT_EQ(r.exit_code, 0) << c.renderer << "\n" << describe(r);
        auto report = nlohmann::ordered_json::parse(read_file(path));
        EXPECT_EQ(keys_of(report), (std::vector<std::string>{"adapter", "error", "rendered_pixels_verified", "renderer",
                                                             "status", "timestamp", "version"}));
        EXPECT_EQ(report["status"], "passed") << report.dump();
        EXPECT_EQ(report["rendered_pixels_verified"], true);
        EXPECT_EQ(report["renderer"], c.renderer);
        EXPECT_EQ(report["adapter"]["backend"], c.backend) << report.dump();
        EXPECT_EQ(keys_of(report["adapter"]), c.adapter_keys) << report.dump();
        EXPECT_FALSE(report["adapter"]["name"].get<std::string>().empty());
        if (c.renderer == "software") {
            EXPECT_EQ(report["adapter"]["device_type"], "Cpu");
        }
    }
    // A check child never logs, never locks.
    EXPECT_FALSE(std::filesystem::exists(settings()));

    // The output directory "no" does not exist. The run must exit 2 quickly, before any window
    // opens.
    const ProcessResult missing = run_process(
        kExe, {"--check-graphics", "--renderer", "opengl", "--diagnostic-output", (out / "no" / "r.json").string()},
        20s);
    EXPECT_EQ(missing.exit_code, 2) << describe(missing);
    EXPECT_LT(missing.elapsed, 2s) << "no window was opened";
}

// With OpenGL broken, the automatic check logs OpenGL failing in its child, then Vulkan passing,
// then selects Vulkan. The window is closed only so that the run ends.
TEST_F(StartupProcess, AutomaticCheckFallsBackToVulkanWhenOpenGlIsBroken) {
    testing::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    testing::EnvGuard gl("LIBGL_DRIVERS_PATH", "/nonexistent");
    // Passing the pid lets the wait stop early if the program exits without showing its window.
    // The return value is not checked, because this test judges only the log and the report.
    const ProcessResult r = run_process(
        kExe, {}, 90s, [&](int pid) { close_window_when_shown(xvfb.display(), "PAVRON Kantar Programı", 60s, pid); });
    // How the main window itself copes with broken OpenGL is the window's business; the check chose.
    const auto messages = log_messages(startup_log());
    ASSERT_GE(messages.size(), 7u) << read_file(startup_log()) << describe(r);
    EXPECT_EQ(messages[2], "Görüntüleyici denetimi başlıyor: opengl; süre bütçesi=23 saniye");
    EXPECT_EQ(messages[3], "Görüntüleyici denetimi tamamlandı: opengl; işlem sonucu=Err(\"çıkış=exit code: 1\")");
    EXPECT_EQ(messages[4], "Görüntüleyici denetimi başlıyor: vulkan; süre bütçesi=23 saniye");
    EXPECT_EQ(messages[5], "Görüntüleyici denetimi tamamlandı: vulkan; işlem sonucu=Ok(())");
    EXPECT_EQ(messages[6], "Görüntüleme denetimi geçti; seçilen renderer=vulkan");
    auto latest = nlohmann::ordered_json::parse(read_file(settings() / "graphics-latest.json"));
    EXPECT_EQ(latest["renderer"], "vulkan");
    EXPECT_EQ(latest["adapter"]["backend"], "Vulkan");
}

// An explicit OpenGL check with broken drivers exits 1 and writes a failed report with the reason.
TEST_F(StartupProcess, BrokenOpenGlFailsTheCheck) {
    testing::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    testing::EnvGuard gl("LIBGL_DRIVERS_PATH", "/nonexistent");
    testing::TempDir out;
    const auto path = out / "report.json";
    const ProcessResult r =
        run_process(kExe, {"--check-graphics", "--renderer", "opengl", "--diagnostic-output", path.string()}, 60s);
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    auto report = nlohmann::ordered_json::parse(read_file(path));
    EXPECT_EQ(report["status"], "failed");
    EXPECT_EQ(report["rendered_pixels_verified"], false);
    EXPECT_TRUE(report["error"].get<std::string>().starts_with("OpenGL penceresi açılamadı")) << report.dump();
    // A report with no adapter shows that no adapter was ever read.
    EXPECT_FALSE(report.contains("adapter"));
}

// The test holds the instance lock on purpose. Diagnose must still run, pass, report to
// graphics-diagnostic.json and say so on stderr, while writing no startup.log or crash.log.
TEST_F(StartupProcess, DiagnoseReportsWithoutLockOrStartupLog) {
    testing::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    std::filesystem::create_directories(settings());
    InstanceLockResult held = acquire_instance_lock(settings() / "instance.lock");
    ASSERT_EQ(held.status, InstanceLockStatus::Acquired);
    // "--diagnose" wins over "--check-graphics"; an explicit renderer runs the window in this process.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--diagnose"}, {"--check-graphics", "--diagnose", "--renderer", "opengl"}}) {
        // The old report is removed first, so each run must write its own file.
        std::filesystem::remove(settings() / "graphics-diagnostic.json");
        const ProcessResult r = run_process(kExe, args, 90s);
        EXPECT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_NE(r.err.find("Görüntüleme denetimi başarılı. Programın pencere oluşturması ve görüntü çizmesi "
                             "doğrulandı.\n\nRapor: " +
                             (settings() / "graphics-diagnostic.json").string()),
                  std::string::npos)
            << describe(r);
        auto report = nlohmann::ordered_json::parse(read_file(settings() / "graphics-diagnostic.json"));
        EXPECT_EQ(report["status"], "passed");
        EXPECT_EQ(report["renderer"], "opengl");
    }
    EXPECT_FALSE(std::filesystem::exists(startup_log()));
    EXPECT_FALSE(std::filesystem::exists(settings() / "crash.log"));
}

// With boxes enabled and OpenGL broken, a bad option must show a failure box without OpenGL. The
// box must carry the title in both _NET_WM_NAME and WM_NAME, and the program must exit 2 only when
// the box is closed.
TEST_F(StartupProcess, FailureBoxIsAPlainWindowThatWaitsToBeClosed) {
    testing::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    // Removing the variable brings back the boxes that the fixture turned off.
    testing::EnvGuard boxes("KANTAR_MESSAGE_BOX", std::nullopt);
    // Broken OpenGL: the box must not need it.
    testing::EnvGuard gl("LIBGL_DRIVERS_PATH", "/nonexistent");
    bool seen = false;
    std::optional<std::string> wm_name;
    // pid -1 makes the wait rely only on its 15 s limit. The process blocks while its box is open,
    // so it cannot end first.
    const ProcessResult r = run_process(kExe, {"--renderer", "-x"}, 30s, [&](int) {
        seen = close_window_when_shown(xvfb.display(), "PAVRON Kantar Programı", 15s, -1, &wm_name);
    });
    EXPECT_TRUE(seen) << "the box's window appeared while the process waited\n" << describe(r);
    // Compared as an optional, so a missing WM_NAME fails with nullopt shown.
    EXPECT_EQ(wm_name, "PAVRON Kantar Programı") << "WM_NAME, for window managers that read only it";
    EXPECT_EQ(r.exit_code, 2) << describe(r);
    EXPECT_FALSE(r.killed_at_limit);
    EXPECT_NE(r.err.find("Geçersiz görüntüleme seçeneği: -x"), std::string::npos) << describe(r);
}

// Three crash-child runs share one crash.log. Each adds a header line and a detail line, giving 2,
// 4 and then 6 lines, while the handler that was installed before still runs.
TEST_F(StartupProcess, CrashLogEntriesForAPanicAndAFatalSignal) {
    const ProcessResult panic = run_process(kCrashChild, {"panic"}, 20s);
    EXPECT_EQ(panic.exit_code, 0) << "the program goes on after a worker's panic\n" << describe(panic);
    // The first entry's header names the thread and the source file, and ends with ":" because the
    // detail follows on its own line.
    auto lines = lines_of(read_file(settings() / "crash.log"));
    ASSERT_EQ(lines.size(), 2u) << read_file(settings() / "crash.log");
    EXPECT_NE(lines[0].find("] windows-pavron-kantar v1.3.6 'seri' thread'i çöktü: panicked at "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("worker_thread.cpp:"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(":")) << lines[0];
    EXPECT_EQ(lines[1], "telgraf bozuk");
    // The previous hook (the default report) ran after the line.
    EXPECT_NE(panic.err.find("thread 'seri' panicked at "), std::string::npos) << describe(panic);

    // A fatal signal writes its entry, and the process must still end by that signal.
    const ProcessResult signal = run_process(kCrashChild, {"signal"}, 20s);
    EXPECT_EQ(signal.signal, SIGSEGV) << "the default action ran after the line\n" << describe(signal);
    lines = lines_of(read_file(settings() / "crash.log"));
    ASSERT_EQ(lines.size(), 4u) << read_file(settings() / "crash.log");
    EXPECT_TRUE(lines[2].ends_with("] windows-pavron-kantar v1.3.6 'http' thread'i çöktü: panicked at :")) << lines[2];
    EXPECT_EQ(lines[3], "SIGSEGV");

    // A termination writes a single entry. The abort that follows must not add a second one.
    const ProcessResult terminate = run_process(kCrashChild, {"terminate"}, 20s);
    EXPECT_EQ(terminate.signal, SIGABRT) << describe(terminate);
    EXPECT_NE(terminate.err.find("terminate called after throwing"), std::string::npos)
        << "the former terminate handler ran\n"
        << describe(terminate);
    lines = lines_of(read_file(settings() / "crash.log"));
    // Six lines means two per run, so the abort added nothing.
    ASSERT_EQ(lines.size(), 6u) << "one line, not a second for the abort\n" << read_file(settings() / "crash.log");
    EXPECT_NE(lines[4].find("'main' thread'i çöktü: panicked at "), std::string::npos) << lines[4];
    EXPECT_EQ(lines[5], "ana iş parçacığı");
}

// Both cases run the crash child's window loop panic. The crash line names gui_launch.cpp, the
// error reaches startup.log and stderr, and the process exits 1.
TEST_F(StartupProcess, PanicInTheWindowLoopWritesItsCrashLine) {
    testing::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    struct Case {
        const char* mode;
        const char* error;         // in startup.log and the failure box
        const char* crash_detail;  // the crash line's message; null: none, the line ends at the place
    };
    const Case cases[] = {
        {"window-panic", "Program hatası: pencere güncellemesi bozuk", "pencere güncellemesi bozuk"},
        {"window-panic-untyped", "Program hatası: Beklenmeyen başlatma hatası", nullptr},
    };
    // crash.log grows across cases. `before` is the line count so far, so each case checks only
    // the lines it added: two with a detail, one without.
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const ProcessResult r = run_process(kCrashChild, {c.mode}, 60s);
        EXPECT_EQ(r.exit_code, 1) << "the failure box's exit\n" << describe(r);
        const auto lines = lines_of(read_file(settings() / "crash.log"));
        // An entry without a detail is a single line whose header ends at the source place and not
        // with ":".
        ASSERT_EQ(lines.size(), before + (c.crash_detail ? 2 : 1)) << read_file(settings() / "crash.log");
        EXPECT_NE(lines[before].find("] windows-pavron-kantar v1.3.6 'main' thread'i çöktü: panicked at "),
                  std::string::npos)
            << lines[before];
        EXPECT_NE(lines[before].find("gui_launch.cpp:"), std::string::npos) << lines[before];
        EXPECT_EQ(lines[before].ends_with(":"), c.crash_detail != nullptr) << lines[before];
        if (c.crash_detail) {
            EXPECT_EQ(lines[before + 1], c.crash_detail);
        }
        const auto messages = log_messages(startup_log());
        EXPECT_NE(std::find(messages.begin(), messages.end(), fmt::format("renderer=opengl başarısız: {}", c.error)),
                  messages.end())
            << read_file(startup_log());
        EXPECT_NE(r.err.find(c.error), std::string::npos) << "the failure box's text\n" << describe(r);
        // The next case starts where this one's lines end.
        before = lines.size();
    }
}

// What the window's start throws becomes the failure text, and the crash
// line carries the panic's own text only when it has one.
TEST_F(StartupProcess, StartFailureTextOfAThrownPanic) {
    // Each kind makes the window start throw something different. Kinds with readable text carry
    // it into the crash line and the error. The "empty" and "int" kinds fall back to the generic
    // start error and have no detail line.
    struct Case {
        const char* kind;
        const char* error;         // in startup.log and the failure box
        const char* crash_detail;  // the crash line's message; null: none
    };
    const Case cases[] = {
        {"text", "Program hatası: başlatma bozuk", "başlatma bozuk"},
        {"empty", "Program hatası: Beklenmeyen başlatma hatası", nullptr},
        {"string", "Program hatası: metin olarak atıldı", "metin olarak atıldı"},
        {"int", "Program hatası: Beklenmeyen başlatma hatası", nullptr},
    };
    // As above, `before` counts the crash.log lines written by earlier cases.
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const ProcessResult r = run_process(kCrashChild, {"start-throws", c.kind}, 30s);
        EXPECT_EQ(r.exit_code, 1) << "the failure box's exit\n" << describe(r);
        const std::string crash = read_file(settings() / "crash.log");
        const auto lines = lines_of(crash);
        ASSERT_EQ(lines.size(), before + (c.crash_detail ? 2 : 1)) << crash;
        EXPECT_NE(lines[before].find("] windows-pavron-kantar v1.3.6 'main' thread'i çöktü: panicked at "),
                  std::string::npos)
            << lines[before];
        EXPECT_NE(lines[before].find("gui_launch.cpp:"), std::string::npos) << lines[before];
        EXPECT_EQ(lines[before].ends_with(":"), c.crash_detail != nullptr) << lines[before];
        if (c.crash_detail) {
            EXPECT_EQ(lines[before + 1], c.crash_detail);
        }
        // The crash log must not contain this other generic text for any kind.
        EXPECT_EQ(crash.find("Beklenmedik işlem hatası"), std::string::npos) << crash;
        const auto messages = log_messages(startup_log());
        EXPECT_NE(std::find(messages.begin(), messages.end(), fmt::format("renderer=opengl başarısız: {}", c.error)),
                  messages.end())
            << read_file(startup_log());
        EXPECT_NE(r.err.find(c.error), std::string::npos) << "the failure box's text\n" << describe(r);
        before = lines.size();
    }
}

}  // namespace
}  // namespace kantar
