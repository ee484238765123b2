// The program as a process on a private Xvfb (no tray host unless a test
// starts one): it serves the saved port, a window-manager close ends it with
// exit code 0, and an unsaved change brings the question, whose two exits end
// it too; under a window manager a minimise goes to the tray.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "app/controller/scale_slot.hpp"
#include "common/local_time.hpp"
#include "app_fleet/fleet_rig.hpp"
#include "app_fleet/process_linux.hpp"
#include "app_frame/xvfb_display.hpp"
#include "http/http_test_support.hpp"
#include "settings/catalog.hpp"
#include "settings/config_file.hpp"
#include "shell/x_session.hpp"

namespace kantar::testing {
namespace {

constexpr auto kLoose = std::chrono::seconds(15);  // slow and sanitizer builds
constexpr const char* kTitle = "PAVRON Kantar Programı";

// Where the controls are, from the same layout drawn headless at the
// window's size (same fonts, same code).
struct Spots {
    ImVec2 manage_button, name_field, save_and_exit, exit_without_saving;
};

std::optional<DrawnText> last_exact(const HeadlessUi& ui, std::string_view text) {
    std::optional<DrawnText> found;
    for (const auto& t : ui.texts())
        if (t.text == text) found = t;
    return found;
}

std::optional<Spots> probe_spots() {
    RigOptions o;
    o.real_pages = true;
    o.display_size = ImVec2(980.0f, 720.0f);
    FleetRig rig(o);
    auto app = rig.make_fleet();
    Spots s;
    rig.run_frame(*app);
    rig.run_frame(*app);
    auto manage = last_exact(rig.ui(), "Kantarları yönet");
    if (!manage) return std::nullopt;
    s.manage_button = manage->centre();
    app->manage_open = true;
    rig.run_frame(*app);
    rig.run_frame(*app);
    auto field = last_exact(rig.ui(), "Kantar 1");
    if (!field) return std::nullopt;
    s.name_field = ImVec2(field->max.x + 4.0f, field->centre().y);
    app->name_draft = "Kantar 1Z";
    app->unsaved_open = true;
    rig.run_frame(*app);
    rig.run_frame(*app);
    auto save = last_exact(rig.ui(), "Kaydet ve çık");
    auto drop = last_exact(rig.ui(), "Kaydetmeden çık");
    if (!save || !drop) return std::nullopt;
    s.save_and_exit = save->centre();
    s.exit_without_saving = drop->centre();
    return s;
}

std::string events_text(const std::filesystem::path& dir) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().starts_with("olaylar")) return read_file(e.path());
    return {};
}

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class FleetWindow : public ::testing::Test {
protected:
    void SetUp() override {
        spots_ = probe_spots();
        ASSERT_TRUE(spots_) << "layout probe";
        home_ = std::make_unique<SandboxedHome>();
#if defined(__SANITIZE_ADDRESS__)
        // Mesa's software driver is unloaded before exit, so LeakSanitizer
        // cannot name (or suppress) its allocations in the program and its
        // graphics-check children; leaks are checked by the in-process suites.
        const char* asan = std::getenv("ASAN_OPTIONS");
        asan_env_ = std::make_unique<EnvGuard>("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
#endif
        xvfb_ = std::make_unique<XvfbDisplay>();
        ASSERT_TRUE(xvfb_->started()) << xvfb_->error();
        port_ = free_port_run(1);
        Config c;
        c.http_port = port_;
        c.auto_start_http = true;
        ASSERT_TRUE(save_config(home_->settings_dir() / "config.json", c));
    }

    // Starts the program and waits for its server and its window.
    void start() {
        child_ = Child::spawn({KANTAR_PROGRAM, "--test-profile"});
        ASSERT_TRUE(child_);
        ASSERT_TRUE(wait_until(
            [&] {
                return exchange(port_, "GET / HTTP/1.0\r\n\r\n", std::chrono::seconds(2)).bytes.find("200 OK") !=
                       std::string::npos;
            },
            kLoose))
            << "serves GET / on the saved port";
        // Mapped only once the application exists, which is after the server
        // started; clicks count once frames are drawn (the page's background).
        ASSERT_TRUE(
            wait_until([&] { return (window_ = find_window(kTitle)) != 0 && window_viewable(window_); }, kLoose));
        ASSERT_TRUE(wait_until([&] { return window_corner_shows(window_, 0xF6F8FA); }, kLoose)) << "first frames drawn";
        auto origin = window_origin(window_);
        ASSERT_TRUE(origin);
        origin_ = *origin;
    }

    void click(ImVec2 at) {
        ASSERT_TRUE(xdotool_click(origin_.first + static_cast<int>(at.x), origin_.second + static_cast<int>(at.y)));
    }

    std::vector<unsigned long> block_at(ImVec2 at) const {
        return window_block(window_, static_cast<int>(at.x), static_cast<int>(at.y));
    }

    // Runs `act` and waits until a frame has drawn something else where `spot`
    // is: a click on a dialog's control counts only once the dialog is drawn,
    // which a busy machine may take its time over.
    void act_and_wait_drawn(ImVec2 spot, const std::function<void()>& act, const char* what) {
        const auto before = block_at(spot);
        ASSERT_FALSE(before.empty()) << what;
        act();
        ASSERT_TRUE(wait_until(
            [&] {
                const auto now = block_at(spot);
                return !now.empty() && now != before;
            },
            kLoose))
            << what;
    }

    // The name field of the open management dialog, edited and not saved.
    // The close is looked at before the dialog takes its keys, so a key and
    // a close in one frame would leave nothing unsaved: the typed letter is
    // waited for, drawn just past the name's end.
    void open_manage_and_edit_name() {
        act_and_wait_drawn(
            spots_->name_field, [&] { click(spots_->manage_button); }, "the management dialog drawn");
        const auto dark = [](const std::vector<unsigned long>& block) {
            return std::count_if(block.begin(), block.end(), [](unsigned long p) {
                return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x80;
            });
        };
        ASSERT_EQ(dark(block_at(spots_->name_field)), 0) << "no text past the name before the letter";
        click(spots_->name_field);
        ASSERT_TRUE(xdotool_type("Z"));
        ASSERT_TRUE(wait_until([&] { return dark(block_at(spots_->name_field)) >= 3; }, kLoose)) << "the letter drawn";
    }

    // An edited, unsaved name, then the close: the question comes instead.
    void edit_name_and_close() {
        open_manage_and_edit_name();
        act_and_wait_drawn(
            spots_->save_and_exit, [&] { ASSERT_TRUE(send_delete_window(window_)); }, "the question drawn");
        EXPECT_FALSE(child_->wait_exit_code(std::chrono::milliseconds(1500))) << "the question holds the exit";
    }

    std::filesystem::path events_dir() const { return home_->settings_dir() / "logs"; }
    std::string startup_log() const { return read_file(home_->settings_dir() / "startup.log"); }

    // The orderly end: exit 0, the scale's closing line last, the server gone.
    void expect_orderly_end() {
        EXPECT_EQ(child_->wait_exit_code(kLoose), std::optional<int>(0));
        EXPECT_TRUE(events_text(events_dir()).ends_with("Bilgi: Program kapatıldı.\n")) << events_text(events_dir());
        EXPECT_FALSE(port_accepts(port_));
    }

    std::optional<Spots> spots_;
    std::unique_ptr<SandboxedHome> home_;
    std::unique_ptr<EnvGuard> asan_env_;
    std::unique_ptr<XvfbDisplay> xvfb_;
    std::uint16_t port_ = 0;
    std::optional<Child> child_;
    unsigned long window_ = 0;
    std::pair<int, int> origin_{0, 0};
};

TEST_F(FleetWindow, ServesAndEndsWithExitZeroOnAClose) {
    start();
    ASSERT_TRUE(send_delete_window(window_));
    EXPECT_EQ(child_->wait_exit_code(kLoose), std::optional<int>(0));
    EXPECT_TRUE(events_text(events_dir()).ends_with("Bilgi: Program kapatıldı.\n")) << events_text(events_dir());
    EXPECT_FALSE(port_accepts(port_));
}

TEST_F(FleetWindow, ExitWithoutSavingLeavesTheFiles) {
    start();
    edit_name_and_close();
    click(spots_->exit_without_saving);
    EXPECT_EQ(child_->wait_exit_code(kLoose), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(home_->settings_dir() / "profiles.json")) << "no catalog was written";
    EXPECT_TRUE(events_text(events_dir()).ends_with("Bilgi: Program kapatıldı.\n"));
}

TEST_F(FleetWindow, SaveAndExitWritesTheTypedName) {
    start();
    edit_name_and_close();
    click(spots_->save_and_exit);
    EXPECT_EQ(child_->wait_exit_code(kLoose), std::optional<int>(0));
    auto catalog = read_catalog_file(home_->settings_dir() / "profiles.json");
    ASSERT_TRUE(catalog) << catalog.error();
    EXPECT_EQ(catalog->profiles.front().name, "Kantar 1Z");
}

// Under a file-size limit the day's events file cannot grow: the writes fail
// with their error (no signal ends the program), the servers keep serving and
// the exit reports the failed log.
TEST_F(FleetWindow, FileSizeLimitFailsTheLogButNotTheProgram) {
    const auto day_file = events_dir() / ("olaylar-" + format_date(local_now().date()) + ".log");
    std::filesystem::create_directories(events_dir());
    write_file(day_file, std::string(8192, 'x'));  // exactly the limit below
    const auto err_file = home_->root() / "stderr.txt";
    child_ = Child::spawn(
        {"bash", "-c", "ulimit -f 8 && exec \"$0\" --test-profile 2>\"$1\"", KANTAR_PROGRAM, err_file.string()});
    ASSERT_TRUE(child_);
    auto serves = [&] {
        return exchange(port_, "GET / HTTP/1.0\r\n\r\n", std::chrono::seconds(2)).bytes.find("200 OK") !=
               std::string::npos;
    };
    ASSERT_TRUE(wait_until(serves, kLoose)) << "serves GET / on the saved port";
    ASSERT_TRUE(wait_until([&] { return (window_ = find_window(kTitle)) != 0; }, kLoose));
    // Lines reach the disk within about two seconds: serving on past three
    // shows the failed writes did not end the program.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(child_->running());
        ASSERT_TRUE(serves());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(send_delete_window(window_));
    EXPECT_EQ(child_->wait_exit_code(kLoose), std::optional<int>(0));
    EXPECT_NE(
        read_file(err_file).find("Kantar 1: Dosya kayıtları diske tamamlanamadı; son yazma hatasını kontrol edin.\n"),
        std::string::npos)
        << read_file(err_file);
    EXPECT_EQ(std::filesystem::file_size(day_file), 8192u);
}

TEST_F(FleetWindow, StartedForTheTrayWithoutAHostShowsNoWindowWhileItWaits) {
    child_ = Child::spawn({KANTAR_PROGRAM, "--test-profile", "--tray"});
    ASSERT_TRUE(child_);
    unsigned long w = 0;
    ASSERT_TRUE(wait_until([&] { return (w = find_window(kTitle)) != 0 && window_viewable(w); }, kLoose + kLoose));
    // The application is created (after the tray host wait) before the window is mapped.
    EXPECT_NE(read_file(home_->settings_dir() / "startup.log").find("Uygulama ve pencere denetleyicisi oluşturuldu"),
              std::string::npos)
        << "the window was mapped while the tray host wait still ran";
    EXPECT_TRUE(wait_until(
        [&] {
            return events_text(events_dir())
                       .find("Uyarı: Sistem tepsisi simgesi oluşturulamadı: Sistem tepsisi bulunamadı.") !=
                   std::string::npos;
        },
        kLoose))
        << events_text(events_dir());
    ASSERT_TRUE(send_delete_window(w));
    EXPECT_EQ(child_->wait_exit_code(kLoose), std::optional<int>(0)) << "no tray: a close ends the program";
}

// Hidden in the tray, the window's frames ask the X server nothing; a click
// on the tray icon must still bring it back, drawn.
TEST_F(FleetWindow, HiddenInTheTrayComesBackDrawnOnATrayClick) {
    auto host = start_tray_host();
    ASSERT_TRUE(host) << "trayer";
    Config c;
    c.http_port = port_;
    c.auto_start_http = true;
    c.close_to_tray = true;
    ASSERT_TRUE(save_config(home_->settings_dir() / "config.json", c));
    child_ = Child::spawn({KANTAR_PROGRAM, "--test-profile", "--tray"});
    ASSERT_TRUE(child_);
    ASSERT_TRUE(wait_until([&] { return (window_ = find_window(kTitle)) != 0; }, kLoose));
    ASSERT_TRUE(wait_until(
        [&] {
            return events_text(events_dir()).find("Program sistem tepsisine gizlendi") != std::string::npos &&
                   !window_viewable(window_);
        },
        kLoose))
        << events_text(events_dir());

    // trayer holds one icon here, so the middle of its panel is the icon.
    const unsigned long panel = find_window("panel");
    ASSERT_NE(panel, 0u);
    auto icon = window_centre(panel);
    ASSERT_TRUE(icon);
    ASSERT_TRUE(xdotool_click(icon->first, icon->second));
    EXPECT_TRUE(wait_until([&] { return window_viewable(window_) && window_corner_shows(window_, 0xF6F8FA); }, kLoose))
        << "shown and drawn again";
    child_->signal(SIGTERM);
    expect_orderly_end();
}

// Under a window manager, with close-to-tray on (the default) and the icon
// docked, a minimise goes to the tray as a close does: the window is
// withdrawn, not left to the manager as an icon, and the tray menu's "Göster"
// brings it back normal and drawn.
TEST_F(FleetWindow, MinimisedUnderAWindowManagerGoesToTheTrayAndComesBackNormal) {
    auto wm = start_window_manager();
    ASSERT_TRUE(wm) << "openbox";
    auto host = start_tray_host();
    ASSERT_TRUE(host) << "trayer";
    start();
    ASSERT_TRUE(wait_until([&] { return wm_state(window_) == 1L && in_client_list(window_); }, kLoose))
        << "managed as a normal window";

    ASSERT_TRUE(xdotool_minimise(window_));
    EXPECT_TRUE(wait_until(
        [&] { return !window_viewable(window_) && !wm_state(window_) && !in_client_list(window_); }, kLoose))
        << "withdrawn; WM_STATE " << wm_state(window_).value_or(0) << ", in the client list "
        << in_client_list(window_);
    EXPECT_TRUE(wait_until(
        [&] { return events_text(events_dir()).find("Program sistem tepsisine gizlendi") != std::string::npos; },
        kLoose))
        << events_text(events_dir());

    // trayer holds one icon here, so the middle of its panel is the icon; the
    // menu's first entry is "Göster".
    const unsigned long panel = find_window("panel");
    ASSERT_NE(panel, 0u);
    auto icon = window_centre(panel);
    ASSERT_TRUE(icon);
    ASSERT_TRUE(xtest_click(icon->first, icon->second, 3));
    ASSERT_TRUE(wait_until([] { return !popup_windows("pavron-kantar").empty(); }, kLoose)) << "the tray menu opens";
    ASSERT_FALSE(window_viewable(window_)) << "the right button only opens the menu";
    ASSERT_TRUE(xdotool_keys({"Down", "Return"}));
    EXPECT_TRUE(wait_until(
        [&] {
            return window_viewable(window_) && wm_state(window_) == 1L && in_client_list(window_) &&
                   !has_net_wm_state(window_, "_NET_WM_STATE_HIDDEN") && window_corner_shows(window_, 0xF6F8FA);
        },
        kLoose))
        << "shown normal and drawn; WM_STATE " << wm_state(window_).value_or(0);
    child_->signal(SIGTERM);
    expect_orderly_end();
}

// With close-to-tray off a minimise stays what the window manager makes of it.
TEST_F(FleetWindow, MinimisedWithoutCloseToTrayStaysMinimised) {
    auto wm = start_window_manager();
    ASSERT_TRUE(wm) << "openbox";
    auto host = start_tray_host();
    ASSERT_TRUE(host) << "trayer";
    Config c;
    c.http_port = port_;
    c.auto_start_http = true;
    c.close_to_tray = false;
    ASSERT_TRUE(save_config(home_->settings_dir() / "config.json", c));
    start();
    ASSERT_TRUE(wait_until([&] { return wm_state(window_) == 1L; }, kLoose)) << "managed as a normal window";

    ASSERT_TRUE(xdotool_minimise(window_));
    ASSERT_TRUE(wait_until([&] { return wm_state(window_) == 3L; }, kLoose)) << "iconic";
    // Twenty frames and more: none of them hides it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(wm_state(window_), std::optional<long>(3));
        ASSERT_TRUE(in_client_list(window_));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(events_text(events_dir()).find("Program sistem tepsisine gizlendi"), std::string::npos);
    child_->signal(SIGTERM);
    expect_orderly_end();
}

TEST_F(FleetWindow, TerminationSignalsCloseInOrderWithoutTheQuestion) {
    std::size_t runs = 0;
    for (const auto& [sig, name] :
         {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}, std::pair{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        ++runs;
        start();
        // An edited, unsaved name: a signal neither asks nor writes it.
        open_manage_and_edit_name();
        child_->signal(sig);
        expect_orderly_end();
        EXPECT_EQ(count_of(events_text(events_dir()), "Program kapatıldı."), runs) << "one closing line per run";
        EXPECT_FALSE(std::filesystem::exists(home_->settings_dir() / "profiles.json")) << "no catalog was written";
        EXPECT_NE(startup_log().find(fmt::format("{} sinyali alındı; program kapatılıyor.", name)), std::string::npos)
            << startup_log();
        if (HasFailure()) return;
    }
}

TEST_F(FleetWindow, LostDisplayClosesInOrderAndSaysWhy) {
    start();
    ASSERT_EQ(kill(xvfb_->pid(), SIGKILL), 0);
    expect_orderly_end();
    EXPECT_NE(startup_log().find("Görüntü sunucusu bağlantısı kesildi; program kapatılıyor."), std::string::npos)
        << startup_log();
}

}  // namespace
}  // namespace kantar::testing
