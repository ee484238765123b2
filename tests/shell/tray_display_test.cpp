// The tray icon on a real tray host (trayer) under a private Xvfb, clicked
// through XTEST the way a user clicks it.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "measurement/measurement.hpp"
#include "shell/fake_window.hpp"
#include "shell/tray.hpp"
#include "shell/tray_icon_image.hpp"
#include "shell/tray_probe.hpp"
#include "shell/tray_tooltip.hpp"
#include "shell/x_session.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::FakeWindow;
using testing::wait_until;

// GTK binds to the first display it opens, so one Xvfb serves the whole
// process; each test brings its own tray host.
class TrayDisplay : public ::testing::Test {
protected:
    // A single Xvfb lives for the whole suite and is deleted only after the last test; SetUp
    // refuses to run a test if it failed to start.
    static void SetUpTestSuite() { xvfb_ = new testing::XvfbServer(); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(xvfb_ && xvfb_->ok());
        // Each test must start with no one owning the tray selection, so a host from an earlier
        // test has to have let it go.
        ASSERT_FALSE(testing::tray_selection_owned());
    }
    // The order matters: the tooltip updater goes first, then the icon is dropped and its events
    // are pumped while the host still runs. Only after that is the host stopped, and a failed stop
    // is reported.
    void TearDown() override {
        remove_tooltip_updater();
        handle_ = TrayHandle{};
        pump_tray_events();
        if (host_) {
            EXPECT_TRUE(testing::stop_tray_host(*host_));
        }
        host_.reset();
    }

    void start_host() {
        host_ = testing::start_tray_host();
        ASSERT_TRUE(host_) << "trayer did not take the tray selection";
    }
    // Tray events are pumped on every poll, so GTK callbacks run on this thread while the test
    // waits. The result is false if done() never holds within the limit, which defaults to ten
    // seconds.
    static bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return wait_until(
            [&] {
                pump_tray_events();
                return done();
            },
            limit);
    }
    // Without a text function the tooltip callback returns a fixed two-line text. Leaving
    // wait_for_host false makes creation fail at once when no host exists.
    void create(std::shared_ptr<FakeWindow> window, TooltipTextFn text = {}, bool wait_for_host = false) {
        if (!text) text = [] { return std::string("PAVRON Kantar Programı\nSeri bağlantı kapalı"); };
        handle_ = create_tray_icon({window, wait_for_host}, std::string(kMainWindowTitle), std::move(text));
    }
    // Before the host lays the icon out it sits 1 × 1 at (-1, -1); a menu is
    // placed once it is mapped. Wait until the area is real and settled.
    static bool settled(std::optional<ScreenRect>& last, const std::optional<ScreenRect>& now) {
        // A rect counts only when it is real and equal to the one seen on the previous call. For
        // example, {10, 0, 24, 24} after nothing gives false and is stored, and the same rect on
        // the next call gives true. The placeholder 1 × 1 at (-1, -1) never counts.
        bool real = now && now->x >= 0 && now->y >= 0 && now->width > 1 && now->height > 1;
        bool same = real && last && last->x == now->x && last->y == now->y && last->width == now->width &&
                    last->height == now->height;
        last = now;
        return same;
    }
    std::optional<std::pair<int, int>> icon_centre() {
        std::optional<ScreenRect> r;
        // The lambda fills r by reference, so after success r holds the settled area. A rect at x
        // 10 with width 24 gives a centre x of 22.
        if (!pump_until([&] { return settled(r, tray_icon_screen_area(*handle_.icon)); })) return std::nullopt;
        return std::pair{r->x + r->width / 2, r->y + r->height / 2};
    }
    bool click_menu_item(std::string_view label) {
        std::optional<ScreenRect> r;
        // A menu item is clicked the same way as the icon: wait until its area stops moving, then
        // click its centre with button 1.
        if (!pump_until([&] { return settled(r, tray_menu_item_screen_area(*handle_.icon, label)); })) return false;
        return testing::xtest_click(r->x + r->width / 2, r->y + r->height / 2, 1);
    }

    static testing::XvfbServer* xvfb_;
    std::optional<ChildProcess> host_;
    TrayHandle handle_;
};
// Definition of the suite's shared server pointer; it stays null outside the suite's lifetime.
testing::XvfbServer* TrayDisplay::xvfb_ = nullptr;

// No host is started here. Creation reports the missing tray, holds no icon, but still hands back
// a quit flag that reads false.
TEST_F(TrayDisplay, WithoutTrayHostCreationFailsAndKeepsQuitFlag) {
    auto window = std::make_shared<FakeWindow>();
    create(window);
    ASSERT_TRUE(handle_.error.has_value());
    EXPECT_EQ(*handle_.error, "Sistem tepsisi bulunamadı.");
    EXPECT_FALSE(handle_.icon);
    EXPECT_FALSE(handle_.holds_tray_icon());
    ASSERT_TRUE(handle_.quit_requested);
    EXPECT_FALSE(handle_.quit_requested->load());
}

// The owner holds the tray selection, and in this test the icon never docks. Creation gives the
// icon at least a second before failing with its own text, and it never touches the window.
TEST_F(TrayDisplay, HostThatNeverEmbedsTheIconFailsAfterItsWait) {
    testing::SilentTrayOwner owner;
    ASSERT_TRUE(owner.ok());
    auto window = std::make_shared<FakeWindow>();
    const auto start = std::chrono::steady_clock::now();
    create(window);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(handle_.error.has_value());
    EXPECT_EQ(*handle_.error, "Sistem tepsisi simgeyi yerleştirmedi.");
    EXPECT_GE(waited, 1s) << "the icon gets a second to dock";
    EXPECT_LT(waited, 20s);
    EXPECT_FALSE(handle_.icon);
    EXPECT_FALSE(handle_.holds_tray_icon());
    ASSERT_TRUE(handle_.quit_requested);
    EXPECT_FALSE(handle_.quit_requested->load());
    EXPECT_TRUE(window->calls.empty()) << "the window is left as it is";
}

// With wait_for_host and no host at all, creation keeps trying for at least five seconds before
// reporting the same missing-tray text.
TEST_F(TrayDisplay, StartedForLoginWaitsAboutFiveSecondsForAHost) {
    auto window = std::make_shared<FakeWindow>();
    auto start = std::chrono::steady_clock::now();
    create(window, {}, /*wait_for_host=*/true);
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(handle_.error.has_value());
    EXPECT_EQ(*handle_.error, "Sistem tepsisi bulunamadı.");
    EXPECT_GE(waited, 5s);
    EXPECT_LT(waited, 30s);
}

// The shell sleeps a second and then execs trayer, so the host appears while creation is already
// waiting. It is kept in host_ so that TearDown stops it.
TEST_F(TrayDisplay, StartedForLoginDocksInAHostThatComesLate) {
    // The panel starts a moment after the program, as it often does at login.
    auto late = ChildProcess::spawn(
        {"sh", "-c", "sleep 1; exec trayer --edge top --align left --widthtype request --height 32"});
    ASSERT_TRUE(late);
    host_ = std::move(late);
    auto window = std::make_shared<FakeWindow>();
    create(window, {}, /*wait_for_host=*/true);
    ASSERT_FALSE(handle_.error.has_value()) << *handle_.error;
    EXPECT_TRUE(handle_.holds_tray_icon());
}

TEST_F(TrayDisplay, EmbedsAndTooltipFollowsTheRecord) {
    start_host();
    auto measurement = std::make_shared<MeasurementMutex>();
    auto port_open = std::make_shared<std::atomic<bool>>(false);
    auto stale_after = std::make_shared<std::atomic<std::uint64_t>>(60'000);
    auto window = std::make_shared<FakeWindow>();
    create(window, tray_tooltip_callback({port_open, stale_after, measurement}));
    ASSERT_FALSE(handle_.error.has_value()) << *handle_.error;
    ASSERT_TRUE(handle_.icon);
    EXPECT_TRUE(handle_.icon->is_embedded());
    EXPECT_TRUE(handle_.holds_tray_icon());
    // Right after creation the tooltip is the bare title; the callback's text shows up only once
    // events are pumped.
    EXPECT_EQ(tray_icon_tooltip(*handle_.icon), "PAVRON Kantar Programı");
    // The icon shows the program's own 32 x 32 picture.
    auto picture = tray_icon_picture(*handle_.icon);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 32);
    EXPECT_EQ(picture->height, 32);
    const auto own = tray_icon_rgba();
    EXPECT_TRUE(std::equal(picture->rgba.begin(), picture->rgba.end(), own.begin(), own.end()))
        << picture->rgba.size() << " bytes";

    auto tooltip_is = [&](const std::string& want) {
        return pump_until([&] { return tray_icon_tooltip(*handle_.icon) == want; });
    };
    EXPECT_TRUE(tooltip_is("PAVRON Kantar Programı\nSeri bağlantı kapalı"));
    {
        // The guard holds the record only inside this block, so it is released before tooltip_is
        // pumps events and the callback reads the record.
        auto g = measurement->lock();
        g->connected = true;
        port_open->store(true);
    }
    // A connection with an open port but no value yet gives the waiting text.
    EXPECT_TRUE(tooltip_is("PAVRON Kantar Programı\nVeri bekleniyor"));
    {
        auto g = measurement->lock();
        g->value = "+0012.50";
        g->last_valid_at = MonoClock::now();
    }
    // A value with a fresh last_valid_at is shown as the weighing.
    EXPECT_TRUE(tooltip_is("PAVRON Kantar Programı\nTartım: +0012.50"));
}

// Button 1 on a hidden, minimised window must restore it fully, without opening the menu or
// setting the quit flag.
TEST_F(TrayDisplay, LeftClickShowsTheHiddenWindow) {
    start_host();
    auto window = std::make_shared<FakeWindow>();
    window->visible = false;
    window->minimised = true;
    create(window);
    ASSERT_FALSE(handle_.error.has_value()) << *handle_.error;
    auto centre = icon_centre();
    ASSERT_TRUE(centre);
    ASSERT_TRUE(testing::xtest_click(centre->first, centre->second, 1));
    EXPECT_TRUE(pump_until([&] { return window->visible && !window->minimised; }));
    EXPECT_FALSE(tray_menu_is_open());
    EXPECT_FALSE(handle_.quit_requested->load());
}

TEST_F(TrayDisplay, DoubleClickOfAnyButtonShows) {
    start_host();
    auto window = std::make_shared<FakeWindow>();
    window->visible = false;
    create(window);
    ASSERT_FALSE(handle_.error.has_value()) << *handle_.error;
    auto centre = icon_centre();
    ASSERT_TRUE(centre);
    ASSERT_TRUE(testing::xtest_click(centre->first, centre->second, 2));
    // A single middle click is ignored; wait until GTK has surely seen it.
    EXPECT_FALSE(pump_until([&] { return window->visible; }, 300ms));
    // The extra argument of 2 makes this press a double click of the same middle button, which
    // does show the window.
    ASSERT_TRUE(testing::xtest_click(centre->first, centre->second, 2, 2));
    EXPECT_TRUE(pump_until([&] { return window->visible; }));
}

TEST_F(TrayDisplay, RightClickOpensTheMenuAndExitSetsTheQuitFlag) {
    start_host();
    auto window = std::make_shared<FakeWindow>();
    window->visible = false;
    create(window);
    ASSERT_FALSE(handle_.error.has_value()) << *handle_.error;
    auto centre = icon_centre();
    ASSERT_TRUE(centre);
    ASSERT_TRUE(testing::xtest_click(centre->first, centre->second, 3));
    ASSERT_TRUE(pump_until([] { return tray_menu_is_open(); }));
    EXPECT_FALSE(window->visible) << "a right click only opens the menu";
    // Opening the menu must not call anything on the window.
    EXPECT_TRUE(window->calls.empty()) << ::testing::PrintToString(window->calls);

    // Choosing the exit item sets the quit flag and also makes the window visible.
    ASSERT_TRUE(click_menu_item("Çıkış"));
    EXPECT_TRUE(pump_until([&] { return handle_.quit_requested->load(); }));
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(pump_until([] { return !tray_menu_is_open(); }));
}

TEST_F(TrayDisplay, ShowItemShowsWithoutQuitting) {
    start_host();
    auto window = std::make_shared<FakeWindow>();
    window->visible = false;
    create(window);
    ASSERT_FALSE(handle_.error.has_value()) << *handle_.error;
    auto centre = icon_centre();
    ASSERT_TRUE(centre);
    ASSERT_TRUE(testing::xtest_click(centre->first, centre->second, 3));
    ASSERT_TRUE(pump_until([] { return tray_menu_is_open(); }));
    ASSERT_TRUE(click_menu_item("Göster"));
    EXPECT_TRUE(pump_until([&] { return window->visible; }));
    EXPECT_FALSE(handle_.quit_requested->load());
}

// Killing the host leaves a window hidden to the tray with no way back, so losing the icon must
// show the window again. Once the old host has exited and the selection is free, a new host docks
// the same handle without it being recreated.
TEST_F(TrayDisplay, EndedHostBringsTheHiddenWindowBackAndANewHostDocksTheIcon) {
    start_host();
    auto window = std::make_shared<FakeWindow>();
    create(window);
    ASSERT_FALSE(handle_.error.has_value()) << *handle_.error;
    window->visible = false;  // hidden to the tray

    host_->signal(SIGKILL);
    EXPECT_TRUE(pump_until([&] { return window->visible; }));
    EXPECT_FALSE(handle_.icon->is_embedded());
    EXPECT_FALSE(handle_.holds_tray_icon());
    // The new host can take the selection only after the killed one has exited and the selection
    // is released.
    host_->wait_for_exit(10s);
    ASSERT_TRUE(wait_until([] { return !testing::tray_selection_owned(); }, 10s));

    start_host();
    EXPECT_TRUE(pump_until([&] { return handle_.holds_tray_icon(); }));
}

// When the host stops cleanly while the window is visible, the icon only loses its embedding and
// the window gets no call at all.
TEST_F(TrayDisplay, LostIconLeavesAVisibleWindowAlone) {
    start_host();
    auto window = std::make_shared<FakeWindow>();
    create(window);
    ASSERT_FALSE(handle_.error.has_value()) << *handle_.error;
    EXPECT_TRUE(testing::stop_tray_host(*host_));
    // The host is already stopped, so it is dropped here to keep TearDown from stopping it a
    // second time.
    host_.reset();
    EXPECT_TRUE(pump_until([&] { return !handle_.icon->is_embedded(); }));
    EXPECT_TRUE(window->calls.empty());
}

}  // namespace
}  // namespace kantar
