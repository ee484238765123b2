// The Windows program itself under wine, driven from Linux on the Windows
// stage's display and tray host: it starts, the automatic check picks OpenGL,
// the window draws the live page with a weight read from a pty linked as
// COM5 and the HTTP server answers it; the tray icon shows the window and
// ends the program; a minimise goes to the tray; a second copy brings the
// first to the front. The Windows
// build's CTest runs this suite in the prefix its stage has made.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "app_fleet/process_linux.hpp"
#include "http_test_support.hpp"
#include "pty_pair.hpp"
#include "settings/config.hpp"
#include "settings/config_file.hpp"
#include "wine_rig_linux.hpp"

// Last: its macros (None, Status …) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kantar::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLoose = 60s;  // a wine start with its check child, on a busy machine
constexpr const char* kTitle = "PAVRON Kantar Programı";

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::uint16_t free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// The window's pixels as RGBA rows, top to bottom.
struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    std::uint32_t at(int x, int y) const {
        const auto* p = &rgba[static_cast<std::size_t>(y * width + x) * 4];
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }
};

std::optional<Shot> grab(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return std::nullopt;
    std::optional<Shot> out;
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable) {
        XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                  AllPlanes, ZPixmap);
        if (image) {
            Shot s{a.width, a.height, {}};
            s.rgba.reserve(static_cast<std::size_t>(a.width * a.height) * 4);
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x) {
                    const unsigned long p = XGetPixel(image, x, y);
                    s.rgba.insert(s.rgba.end(),
                                  {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                   static_cast<unsigned char>(p), 255});
                }
            XDestroyImage(image);
            out = std::move(s);
        }
    }
    XCloseDisplay(d);
    return out;
}

std::size_t pixels_of(const Shot& s, std::uint32_t rgb) {
    std::size_t n = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) n += s.at(x, y) == rgb;
    return n;
}

std::size_t pixels_changed(const Shot& a, const Shot& b) {
    if (a.width != b.width || a.height != b.height) return std::size_t(-1);
    std::size_t n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

// One sandbox per test: an APPDATA folder inside the prefix's drive C:, and
// a copy of the program in it, so that the test can find (and end) exactly
// its own processes by their command line.
class WineProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const char* program = std::getenv("KANTAR_WINE_PROGRAM");
        const char* prefix = std::getenv("WINEPREFIX");
        if (!program || !*program || !prefix || !*prefix || !fs::is_directory(fs::path(prefix) / "drive_c"))
            GTEST_SKIP() << "KANTAR_WINE_PROGRAM and WINEPREFIX are not set: the Windows build's CTest runs this "
                            "suite, in its made wine prefix";
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: the Windows stage starts one";
        prepare_sandbox(prefix, program);
    }

    void prepare_sandbox(const fs::path& prefix, const fs::path& program) {
        setup_.prefix = prefix;
        setup_.probe_exe = "cmd";  // see launch()
        const fs::path base = setup_.prefix / "drive_c" / "kantar-tests";
        fs::create_directories(base);
        std::string pattern = (base / "t-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        windows_root_ = "C:\\kantar-tests\\" + root_.filename().string();
        fs::copy_file(program, root_ / "pavron-kantar.exe");
        settings_ = root_ / "Merovix";
        install_stand_in_fonts();
        port_ = free_port();
        ASSERT_NE(port_, 0);
    }

    // wine's font folder has no Segoe UI: Noto under its names (as a Windows
    // PC has them), so the window draws the Turkish letters.
    void install_stand_in_fonts() {
        const fs::path fonts = setup_.prefix / "drive_c" / "windows" / "Fonts";
        const std::pair<const char*, const char*> files[] = {
            {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "segoeui.ttf"},
            {"/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf", "seguisb.ttf"}};
        for (const auto& [from, name] : files) {
            std::error_code ec;
            if (fs::exists(fonts / name, ec) || !fs::exists(from, ec)) continue;
            const fs::path part = root_ / name;
            fs::copy_file(from, part, ec);
            fs::rename(part, fonts / name, ec);  // whole, in one step
        }
    }

    void TearDown() override {
        programs_.clear();
        end_leftovers();
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    void save(const Config& c) {
        fs::create_directories(settings_);
        ASSERT_TRUE(save_config(settings_ / "config.json", c));
    }

    Config base_config() const {
        Config c;
        c.http_port = port_;
        c.auto_start_http = true;
        return c;
    }

    // wine takes APPDATA from its own profile, not from the environment:
    // cmd sets it for the program, whose exit code it passes on.
    WineProbe& launch(const std::vector<std::string>& args) {
        std::vector<std::string> line{"/c", "set", "APPDATA=" + windows_root_ + "&&",
                                      windows_root_ + "\\pavron-kantar.exe"};
        line.insert(line.end(), args.begin(), args.end());
        programs_.push_back(std::make_unique<WineProbe>(setup_, line));
        EXPECT_TRUE(programs_.back()->started());
        return *programs_.back();
    }

    // Every process of this test's copy, by its command line.
    std::vector<int> own_pids() const {
        std::vector<int> pids;
        const std::string needle = root_.filename().string() + "\\pavron-kantar.exe";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (read_text(e.path() / "cmdline").find(needle) != std::string::npos) pids.push_back(std::stoi(name));
        }
        return pids;
    }

    void end_leftovers() {
        for (int pid : own_pids()) ::kill(pid, SIGKILL);
    }

    std::string startup_log() const { return read_text(settings_ / "startup.log"); }

    // Whether the program still runs, and what it and wine said: a window
    // that is never shown or drawn may be one whose program has ended.
    std::string program_state_text(WineProbe& program) const {
        const auto ended = program.wait_exit(std::chrono::milliseconds(0));
        return (ended ? fmt::format("; the program has ended (status {})", *ended)
                      : std::string("; the program still runs")) +
               "\n" + program.output() + startup_log();
    }

    std::vector<std::string> events_files() const {
        std::vector<std::string> texts;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(settings_, ec))
            if (e.path().filename().string().starts_with("olaylar")) texts.push_back(read_text(e.path()));
        return texts;
    }

    bool any_events_file_has(std::string_view text) const {
        for (const auto& t : events_files())
            if (t.find(text) != std::string::npos) return true;
        return false;
    }

    bool serves() const {
        return exchange(port_, "GET / HTTP/1.0\r\n\r\n", 2s).bytes.find("200 OK") != std::string::npos;
    }

    // The program's window once it is in that state, 0 when it never was.
    unsigned long wait_window(bool viewable) {
        unsigned long w = 0;
        const bool reached =
            wait_until([&] { return (w = find_window(kTitle)) != 0 && window_viewable(w) == viewable; }, kLoose);
        return reached ? w : 0;
    }

    // The shown window's first frames, then a telegram on the pty: served by
    // `GET /` and drawn on the page (its digits change the pixels).
    void weight_reaches_the_page(PtyPair& pty, unsigned long& window, std::optional<Shot>& after) {
        window = wait_window(true);
        ASSERT_NE(window, 0u) << startup_log();
        ASSERT_TRUE(wait_until([&] { return window_corner_shows(window, 0xF6F8FA); }, kLoose)) << "first frames drawn";
        std::this_thread::sleep_for(500ms);  // the layout settles over the first frames
        const auto before = grab(window);
        ASSERT_TRUE(before);

        ASSERT_TRUE(pty.write_all("A+001234 kg\r\n"));
        auto get = [&] { return exchange(port_, "GET / HTTP/1.1\r\nHost: kantar\r\n\r\n").bytes; };
        EXPECT_TRUE(wait_until([&] { return get().ends_with("\r\n\r\n1234"); }, 20s)) << get();
        EXPECT_TRUE(wait_until(
            [&] {
                after = grab(window);
                return after && pixels_changed(*before, *after) > 300;
            },
            20s))
            << "the weight reaches the page";
        ASSERT_TRUE(after);
    }

    static void save_artefact(const char* name, const Shot& shot) {
        const fs::path artefacts = KANTAR_ARTEFACT_DIR;
        fs::create_directories(artefacts);
        EXPECT_NE(
            stbi_write_png((artefacts / name).c_str(), shot.width, shot.height, 4, shot.rgba.data(), shot.width * 4),
            0);
    }

    // The whole screen as an artefact, for a failure to be looked at.
    static void save_screen(const char* name) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        const unsigned long root = DefaultRootWindow(d);
        XCloseDisplay(d);
        if (const auto shot = grab(root)) save_artefact(name, *shot);
    }

    // Every events file ends with the orderly close's line. A file logger
    // that has not finished within its half second at the exit is left
    // behind and said on the error output instead, which a starved machine
    // can make happen.
    void expect_closed_in_every_events_file(WineProbe& program) {
        const auto files = events_files();
        ASSERT_FALSE(files.empty());
        const std::string output = program.output();
        const bool logger_late = output.find("Dosya kaydı kapanış süresi aşıldı") != std::string::npos;
        for (const auto& t : files)
            EXPECT_TRUE(t.ends_with("Bilgi: Program kapatıldı.\n") || logger_late) << t << "the program said:\n"
                                                                                   << output;
    }

    // The icon wine's explorer docked for the program in trayer's panel;
    // the last program's may still be on its way out.
    std::optional<std::pair<int, int>> docked_icon(unsigned long& panel) {
        std::optional<std::pair<int, int>> icon;
        if (!wait_until([&] { return (panel = find_window("panel")) != 0; }, 10s)) return std::nullopt;
        wait_until(
            [&] {
                const auto docked = docked_windows(panel, "explorer.exe");
                return docked.size() == 1 && (icon = window_centre(docked.front()));
            },
            kLoose);
        return icon;
    }

    // The window's Win32 state as another process reads it, after `command`
    // ("state", or "minimise" first) of the helper; empty when it failed.
    std::string window_helper(const std::string& command) {
        const char* helper = std::getenv("KANTAR_WINE_WINDOW_HELPER");
        if (!helper || !*helper) return {};
        WineSetup s{helper, setup_.prefix};
        WineProbe probe(s, {command});
        if (probe.wait_exit(kLoose) != 0) return {};
        return probe.next_line("visible=", 0ms).value_or("");
    }

    WineSetup setup_;
    fs::path root_, settings_;
    std::string windows_root_;
    std::uint16_t port_ = 0;
    std::vector<std::unique_ptr<WineProbe>> programs_;
};

TEST_F(WineProgram, PicksOpenGlDrawsTheWeightFromCom5AndServesIt) {
    auto& check = launch({"--check-runtime"});
    EXPECT_EQ(check.wait_exit(kLoose), 0) << check.output();

    PtyPair pty;
    ComLink com(setup_, pty.slave_path(), 5);
    ASSERT_TRUE(com.ok()) << "COM5 of the prefix is taken";
    Config c = base_config();
    c.port_name = "COM5";
    c.auto_start_serial = true;
    c.close_to_tray = false;
    save(c);
    auto& program = launch({"--test-profile"});
    ASSERT_TRUE(wait_until([&] { return serves(); }, kLoose)) << program.output() << startup_log();
    EXPECT_NE(startup_log().find("Görüntüleme denetimi geçti; seçilen renderer=opengl"), std::string::npos)
        << startup_log();
    EXPECT_NE(startup_log().find("Başlatılıyor; renderer=opengl; işletim sistemi=windows; mimari=x86_64"),
              std::string::npos)
        << startup_log();

    unsigned long window = 0;
    std::optional<Shot> after;
    ASSERT_NO_FATAL_FAILURE(weight_reaches_the_page(pty, window, after));
    const std::size_t all = static_cast<std::size_t>(after->width * after->height);
    EXPECT_GT(pixels_of(*after, 0xF6F8FA), all / 10) << "the panel background";
    EXPECT_GT(pixels_of(*after, 0xFFFFFF), all / 20) << "white cards";
    std::set<std::uint32_t> colours;
    for (int y = 0; y < after->height; y += 2)
        for (int x = 0; x < after->width; x += 2) colours.insert(after->at(x, y));
    EXPECT_GT(colours.size(), 50u) << "text is drawn, anti-aliased";
    save_artefact("wine-live-1234.png", *after);

    ASSERT_TRUE(send_delete_window(window));
    EXPECT_EQ(program.wait_exit(kLoose), 0) << program.output();
    expect_closed_in_every_events_file(program);
}

TEST_F(WineProgram, TrayIconShowsTheWindowAndItsExitEndsTheProgram) {
    save(base_config());  // close to the tray
    auto& program = launch({"--test-profile", "--tray"});
    ASSERT_TRUE(wait_until([&] { return any_events_file_has("Program sistem tepsisine gizlendi"); }, kLoose))
        << startup_log();
    ASSERT_NE(find_window(kTitle), 0u);
    // wine unmaps a window only after it has waited 2 s for a window manager.
    EXPECT_TRUE(wait_until([&] { return !window_viewable(find_window(kTitle)); }, kLoose)) << "hidden in the tray";

    unsigned long panel = 0;
    const auto icon = docked_icon(panel);
    ASSERT_TRUE(icon) << "one icon in trayer's panel " << panel;
    ASSERT_TRUE(xdotool_click(icon->first, icon->second));
    const unsigned long window = wait_window(true);
    if (window == 0) save_screen("wine-tray-not-shown.png");
    ASSERT_NE(window, 0u) << "a click shows the window" << program_state_text(program);
    const bool drawn = wait_until([&] { return window_corner_shows(window, 0xF6F8FA); }, kLoose);
    if (!drawn) save_screen("wine-tray-not-drawn.png");
    EXPECT_TRUE(drawn) << "drawn; panel " << panel << " icon at " << icon->first << "," << icon->second << " window "
                       << window << " origin "
                       << (window_origin(window) ? std::to_string(window_origin(window)->first) + "," +
                                                       std::to_string(window_origin(window)->second)
                                                 : std::string("?"))
                       << (drawn ? std::string() : program_state_text(program));

    // The menu opens on the right button; its last entry is "Çıkış". Keys
    // typed before the menu is mapped would go to the main window.
    const auto before = popup_windows("pavron-kantar");
    auto menu_is_open = [&] {
        for (unsigned long w : popup_windows("pavron-kantar"))
            if (std::find(before.begin(), before.end(), w) == before.end()) return true;
        return false;
    };
    ASSERT_TRUE(xdotool(fmt::format("mousemove {} {} click 3", icon->first, icon->second)));
    const bool opened = wait_until(menu_is_open, kLoose);
    if (!opened) save_screen("wine-tray-no-menu.png");
    ASSERT_TRUE(opened) << "the tray menu opens" << (opened || !drawn ? std::string() : program_state_text(program));
    ASSERT_TRUE(xdotool("key Up Return"));
    EXPECT_EQ(program.wait_exit(kLoose), 0) << program.output();
    expect_closed_in_every_events_file(program);
}

// A minimise from outside (another process's ShowWindow, as the title bar's
// button does) with close-to-tray on goes to the tray as a close does; the
// tray icon brings the window back restored, not minimised.
TEST_F(WineProgram, MinimisedFromOutsideGoesToTheTrayAndTheIconRestoresIt) {
    if (!std::getenv("KANTAR_WINE_WINDOW_HELPER")) GTEST_SKIP() << "KANTAR_WINE_WINDOW_HELPER is not set";
    save(base_config());  // close to the tray
    auto& program = launch({"--test-profile"});
    const unsigned long shown = wait_window(true);
    ASSERT_NE(shown, 0u) << program_state_text(program);
    ASSERT_TRUE(wait_until([&] { return window_corner_shows(shown, 0xF6F8FA); }, kLoose)) << "first frames drawn";
    unsigned long panel = 0;
    const auto icon = docked_icon(panel);
    ASSERT_TRUE(icon) << "one icon in trayer's panel " << panel;
    ASSERT_EQ(window_helper("state"), "visible=1 iconic=0");

    // The program may hide it before the helper reads its state back.
    ASSERT_NE(window_helper("minimise"), "") << "the window minimised from outside";
    EXPECT_TRUE(wait_until([&] { return window_helper("state").starts_with("visible=0"); }, kLoose))
        << "hidden; " << window_helper("state");
    EXPECT_TRUE(wait_until([&] { return any_events_file_has("Program sistem tepsisine gizlendi"); }, kLoose));
    // wine unmaps a window only after it has waited 2 s for a window manager.
    EXPECT_TRUE(wait_until([&] { return !window_viewable(shown); }, kLoose)) << "unmapped";

    ASSERT_TRUE(xdotool_click(icon->first, icon->second));
    const unsigned long window = wait_window(true);
    if (window == 0) save_screen("wine-minimised-not-shown.png");
    ASSERT_NE(window, 0u) << "a click shows the window" << program_state_text(program);
    EXPECT_TRUE(wait_until([&] { return window_helper("state") == "visible=1 iconic=0"; }, kLoose))
        << "restored; " << window_helper("state");
    EXPECT_TRUE(wait_until([&] { return window_corner_shows(window, 0xF6F8FA); }, kLoose)) << "drawn";

    // "Çıkış", the menu's last entry, ends it in order.
    ASSERT_TRUE(xdotool(fmt::format("mousemove {} {} click 3", icon->first, icon->second)));
    ASSERT_TRUE(wait_until([&] { return !popup_windows("pavron-kantar").empty(); }, kLoose)) << "the tray menu opens";
    ASSERT_TRUE(xdotool("key Up Return"));
    EXPECT_EQ(program.wait_exit(kLoose), 0) << program.output();
    expect_closed_in_every_events_file(program);
}

TEST_F(WineProgram, SecondCopyBringsTheFirstToTheFrontAndExitsZero) {
    Config c = base_config();
    c.close_to_tray = false;
    save(c);
    auto& first = launch({"--test-profile", "--tray"});
    ASSERT_TRUE(wait_until([&] { return any_events_file_has("Program sistem tepsisine gizlendi"); }, kLoose))
        << startup_log();
    ASSERT_TRUE(wait_until([&] { return serves(); }, kLoose));
    const unsigned long window = find_window(kTitle);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wait_until([&] { return !window_viewable(window); }, kLoose)) << "hidden in the tray";

    auto& second = launch({"--test-profile"});
    EXPECT_EQ(second.wait_exit(kLoose), 0) << second.output();
    EXPECT_TRUE(wait_until([&] { return window_viewable(window); }, kLoose)) << "the first copy's window is shown";
    EXPECT_TRUE(serves()) << "the first copy runs on";

    ASSERT_TRUE(send_delete_window(window));
    EXPECT_EQ(first.wait_exit(kLoose), 0) << first.output();
    expect_closed_in_every_events_file(first);
}

// A user as many are: the profile folder `C:\users\Uğur` (a prefix made with
// that Unix user name, given by KANTAR_WINE_TURKISH_PREFIX), APPDATA as wine
// gives it below that folder, and the program unpacked onto the Desktop into
// "Kantar Şube". The program is started by its own path, as Explorer does.
class WineProgramTurkishUser : public WineProgram {
protected:
    static constexpr const char* kUser = "Uğur";

    void SetUp() override {
        const char* program = std::getenv("KANTAR_WINE_PROGRAM");
        const char* prefix = std::getenv("KANTAR_WINE_TURKISH_PREFIX");
        if (!program || !*program || !prefix || !*prefix)
            GTEST_SKIP() << "KANTAR_WINE_PROGRAM and KANTAR_WINE_TURKISH_PREFIX are not set: the Windows stage makes "
                            "that prefix for the user "
                         << kUser;
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: the Windows stage starts one";
        setup_.prefix = prefix;
        const fs::path profile = setup_.prefix / "drive_c" / "users" / fs::path(std::u8string(u8"Uğur"));
        ASSERT_TRUE(fs::is_directory(profile / "AppData" / "Roaming")) << profile << ": a prefix made for " << kUser;
        // A link to the Unix home (wine's default) would put the program outside the prefix.
        ASSERT_FALSE(fs::is_symlink(profile / "Desktop")) << "the stage makes the Desktop a folder";
        root_ = profile / "Desktop" / fs::path(std::u8string(u8"Kantar Şube"));
        std::error_code ec;
        fs::remove_all(root_, ec);
        fs::create_directories(root_);
        fs::copy_file(program, root_ / "pavron-kantar.exe");
        setup_.probe_exe = root_ / "pavron-kantar.exe";
        // Where the program finds its settings through wine's own APPDATA.
        settings_ = profile / "AppData" / "Roaming" / "Merovix";
        fs::remove_all(settings_, ec);
        install_stand_in_fonts();
        port_ = free_port();
        ASSERT_NE(port_, 0);
        // wine takes the user name from these; the profile folder is named after it.
        for (const char* name : {"USER", "LOGNAME"}) {
            const char* old = std::getenv(name);
            saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, kUser, 1);
        }
    }

    void TearDown() override {
        WineProgram::TearDown();
        std::error_code ec;
        if (!settings_.empty()) fs::remove_all(settings_, ec);
        for (const auto& [name, value] : saved_env_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // The program by its own path, with no arguments: a double click.
    WineProbe& launch_by_path() {
        programs_.push_back(std::make_unique<WineProbe>(setup_, std::vector<std::string>{}));
        EXPECT_TRUE(programs_.back()->started());
        return *programs_.back();
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

TEST_F(WineProgramTurkishUser, DefaultStartChecksDrawsTheWeightFromCom5AndServesIt) {
    PtyPair pty;
    ComLink com(setup_, pty.slave_path(), 5);
    ASSERT_TRUE(com.ok()) << "COM5 of the prefix is taken";
    Config c = base_config();
    c.port_name = "COM5";
    c.auto_start_serial = true;
    c.close_to_tray = false;
    save(c);

    auto& program = launch_by_path();
    ASSERT_TRUE(wait_until([&] { return serves(); }, kLoose)) << program.output() << startup_log();
    // The check children wrote their reports below the Turkish profile folder.
    EXPECT_NE(startup_log().find("Görüntüleme denetimi geçti; seçilen renderer=opengl"), std::string::npos)
        << startup_log();
    EXPECT_EQ(startup_log().find("Uyumlu görüntüleyici başlatılamadı"), std::string::npos) << startup_log();

    unsigned long window = 0;
    std::optional<Shot> after;
    ASSERT_NO_FATAL_FAILURE(weight_reaches_the_page(pty, window, after));
    save_artefact("wine-turkish-user-1234.png", *after);

    ASSERT_TRUE(send_delete_window(window));
    EXPECT_EQ(program.wait_exit(kLoose), 0) << program.output();
    expect_closed_in_every_events_file(program);
}

// The display at 144 dpi (150 %), in a prefix of its own (KANTAR_WINE_DPI_PREFIX)
// on a display large enough (KANTAR_WINE_DPI_DISPLAY): the window opens 1.5
// times as large as at 96 dpi and its text is 1.5 times as tall, drawn from
// fonts baked at that size. The same start at 96 dpi in the stage's own prefix
// is the reference.
class WineProgramScaled : public WineProgram {
protected:
    void SetUp() override {
        const char* program = std::getenv("KANTAR_WINE_PROGRAM");
        const char* reference = std::getenv("WINEPREFIX");
        const char* prefix = std::getenv("KANTAR_WINE_DPI_PREFIX");
        const char* display = std::getenv("KANTAR_WINE_DPI_DISPLAY");
        if (!program || !*program || !prefix || !*prefix || !display || !*display || !reference || !*reference)
            GTEST_SKIP() << "KANTAR_WINE_PROGRAM, WINEPREFIX, KANTAR_WINE_DPI_PREFIX and KANTAR_WINE_DPI_DISPLAY are "
                            "not set: the Windows stage makes the 144-dpi prefix and its display";
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: the Windows stage starts one";
        program_ = program;
        reference_prefix_ = reference;
        dpi_prefix_ = prefix;
        dpi_display_ = display;
        normal_display_ = std::getenv("DISPLAY");
    }

    void TearDown() override {
        WineProgram::TearDown();
        if (!normal_display_.empty()) ::setenv("DISPLAY", normal_display_.c_str(), 1);
    }

    // The program started in `prefix` on `display` until its window shows a
    // settled page (two grabs alike), which is returned; the program is closed.
    std::optional<Shot> settled_window(const fs::path& prefix, const std::string& display) {
        ::setenv("DISPLAY", display.c_str(), 1);
        prepare_sandbox(prefix, program_);
        Config c = base_config();
        c.close_to_tray = false;
        save(c);
        auto& program = launch({"--test-profile"});
        std::optional<Shot> shot;
        const unsigned long window = wait_window(true);
        EXPECT_NE(window, 0u) << startup_log() << program.output();
        if (window == 0) return std::nullopt;
        EXPECT_TRUE(wait_until([&] { return window_corner_shows(window, 0xF6F8FA); }, kLoose)) << "first frames";
        // The cards take their height over the first frames: settled once
        // the window has shown the same pixels for a second.
        std::optional<Shot> previous;
        auto last_change = std::chrono::steady_clock::now();
        const bool settled = wait_until(
            [&] {
                shot = grab(window);
                if (!shot || !previous || pixels_changed(*previous, *shot) != 0)
                    last_change = std::chrono::steady_clock::now();
                previous = shot;
                return std::chrono::steady_clock::now() - last_change >= 1s;
            },
            kLoose, 50ms);
        EXPECT_TRUE(settled) << "the page keeps changing";
        EXPECT_TRUE(send_delete_window(window));
        EXPECT_EQ(program.wait_exit(kLoose), 0) << program.output();
        programs_.clear();
        end_leftovers();
        std::error_code ec;
        fs::remove_all(root_, ec);
        return shot;
    }

    // Rows holding text: a pixel of body or title text (the muted grey,
    // luma 110, is left out: only some of its edges would count).
    static int rows_with_text(const Shot& s) {
        int count = 0;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const std::uint32_t p = s.at(x, y);
                if ((((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000 < 90) {
                    ++count;
                    break;
                }
            }
        return count;
    }
    static Shot right_of(const Shot& s, int x0) {
        Shot out{s.width - x0, s.height, {}};
        for (int y = 0; y < s.height; ++y) {
            const auto* row = &s.rgba[static_cast<std::size_t>(y * s.width + x0) * 4];
            out.rgba.insert(out.rgba.end(), row, row + static_cast<std::size_t>(out.width) * 4);
        }
        return out;
    }
    struct Box {
        int width = 0, height = 0;
    };
    // The box around the text pixels in a rectangle of the shot.
    static std::optional<Box> ink_box(const Shot& s, int x0, int y0, int x1, int y1) {
        int min_x = x1, min_y = y1, max_x = -1, max_y = -1;
        for (int y = y0; y < std::min(y1, s.height); ++y)
            for (int x = x0; x < std::min(x1, s.width); ++x) {
                const std::uint32_t p = s.at(x, y);
                if ((((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000 >= 90) continue;
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
        if (max_x < 0) return std::nullopt;
        return Box{max_x - min_x + 1, max_y - min_y + 1};
    }

    fs::path program_, reference_prefix_, dpi_prefix_;
    std::string dpi_display_, normal_display_;
};

TEST_F(WineProgramScaled, At144DpiTheWindowAndItsTextAreOneAndAHalfTimesAsLarge) {
    const auto normal = settled_window(reference_prefix_, normal_display_);
    ASSERT_TRUE(normal);
    save_artefact("wine-96dpi.png", *normal);
    const auto scaled = settled_window(dpi_prefix_, dpi_display_);
    ASSERT_TRUE(scaled);
    save_artefact("wine-144dpi.png", *scaled);

    EXPECT_EQ(normal->width, 980);
    EXPECT_EQ(normal->height, 720);
    EXPECT_EQ(scaled->width, 1470) << "980 logical pixels at 150 %";
    EXPECT_EQ(scaled->height, 1080) << "720 logical pixels at 150 %";
    // The same page laid out alike: its text lines 1.5 times as tall, the page
    // title "Canlı izleme" (at 240,30 in logical pixels) 1.5 times as tall and
    // long.
    // The page right of the side panel (220 logical pixels): the stage's tray
    // host lies over the window's top left corner on the first display.
    const Shot page = right_of(*normal, 230), scaled_page = right_of(*scaled, 345);
    const double rows = double(rows_with_text(scaled_page)) / rows_with_text(page);
    EXPECT_NEAR(rows, 1.5, 0.12) << "rows with text";
    const auto title = ink_box(*normal, 225, 28, 480, 62);
    const auto scaled_title = ink_box(*scaled, 337, 42, 720, 93);
    ASSERT_TRUE(title && scaled_title) << "the page title";
    EXPECT_NEAR(double(scaled_title->height) / title->height, 1.5, 0.15) << "title height";
    EXPECT_NEAR(double(scaled_title->width) / title->width, 1.5, 0.1) << "title length";
}

}  // namespace
}  // namespace kantar::testing
