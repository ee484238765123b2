// The tray's rules without a display: tooltip text, the updater, click and
// menu handling, showing the window, the icon picture.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "measurement/measurement.hpp"
#include "shell/fake_window.hpp"
#include "shell/tray.hpp"
#include "shell/tray_icon_image.hpp"
#include "shell/tray_tooltip.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using testing::FakeWindow;

// The tooltip's fixed first line; every expected text below is this title followed by one status
// line.
const std::string kTitle = "PAVRON Kantar Programı\n";

// One table row: a label printed on failure, the input given to tray_tooltip_text, and the status
// line expected after the title.
struct TooltipCase {
    const char* name;
    TrayTooltipInput input;
    std::string expected_line;
};

TEST(TrayTooltip, StatusLineFromInput) {
    // Builds an input with a readable record and an open port, so each row changes only the
    // freshness and value, or flips one flag afterwards.
    auto readable = [](Freshness freshness, std::string value) {
        TrayTooltipInput in;
        in.record_readable = true;
        in.port_open = true;
        in.freshness = freshness;
        in.value = std::move(value);
        return in;
    };
    // closed and unreadable start from a fresh input with value "12" and flip one flag each, so
    // their rows show that this flag alone overrides a fresh value.
    TrayTooltipInput closed = readable(Freshness::Fresh, "12");
    closed.port_open = false;
    TrayTooltipInput unreadable = readable(Freshness::Fresh, "12");
    unreadable.record_readable = false;

    // The rows show the order of precedence: a closed port, a disconnected state or an unreadable
    // record give the closed-connection line even with a fresh value, and a stale or missing value
    // gives the waiting line. Only a fresh value is shown, exactly as received, so "+0012.50"
    // keeps its sign and zeros.
    const TooltipCase cases[] = {
        {"value kept as received", readable(Freshness::Fresh, "+0012.50"), "Tartım: +0012.50"},
        {"stale value", readable(Freshness::Stale, "7"), "Veri bekleniyor"},
        {"no packet yet", readable(Freshness::Waiting, ""), "Veri bekleniyor"},
        {"port closed", closed, "Seri bağlantı kapalı"},
        {"not connected", readable(Freshness::Disconnected, "12"), "Seri bağlantı kapalı"},
        {"record busy or broken", unreadable, "Seri bağlantı kapalı"},
    };
    for (const auto& c : cases) EXPECT_EQ(tray_tooltip_text(c.input), kTitle + c.expected_line) << c.name;
}

// Stands in for the shared state the tooltip reads: the guarded measurement, the staleness limit
// in milliseconds (3000 here) and the port flag.
struct Record {
    MeasurementMutex measurement;
    std::atomic<std::uint64_t> stale_after{3000};
    std::atomic<bool> port_open{true};
};

TEST(TrayTooltip, ReadsTheRecordOnce) {
    Record r;
    auto now = MonoClock::now();
    {
        auto g = r.measurement.lock();
        g->connected = true;
        g->value = "-15.0";
        // At `now` the value is exactly 3000 ms old, equal to the limit, and still counts as
        // fresh; the checks below test both sides of that edge.
        g->last_valid_at = now - 3000ms;
    }
    EXPECT_EQ(tray_tooltip_text(r.measurement, r.stale_after, r.port_open, now), kTitle + "Tartım: -15.0");
    // 999 µs later the age still truncates to 3000 whole milliseconds, so the value stays fresh.
    EXPECT_EQ(tray_tooltip_text(r.measurement, r.stale_after, r.port_open, now + 999us), kTitle + "Tartım: -15.0")
        << "judged on whole milliseconds";
    // A clock reading 4 s before the store gives a negative age, which is treated as zero and not
    // as a huge age.
    EXPECT_EQ(tray_tooltip_text(r.measurement, r.stale_after, r.port_open, now - 4s), kTitle + "Tartım: -15.0")
        << "a value stored after the clock was read has age zero";
    // One more whole millisecond makes the age 3001 ms, past the limit of 3000, so the waiting
    // line appears.
    EXPECT_EQ(tray_tooltip_text(r.measurement, r.stale_after, r.port_open, now + 1ms), kTitle + "Veri bekleniyor");
    r.port_open = false;
    EXPECT_EQ(tray_tooltip_text(r.measurement, r.stale_after, r.port_open, now), kTitle + "Seri bağlantı kapalı");
    r.port_open = true;
    // A broken record gives the same text as a closed port.
    r.measurement.mark_broken();
    EXPECT_EQ(tray_tooltip_text(r.measurement, r.stale_after, r.port_open, now), kTitle + "Seri bağlantı kapalı");
}

TEST(TrayTooltip, BusyRecordDoesNotWait) {
    Record r;
    {
        auto g = r.measurement.lock();
        g->connected = true;
        g->value = "1";
        g->last_valid_at = MonoClock::now();
    }
    std::atomic<bool> holding{false}, release{false};
    // The worker holds the measurement lock until `release` is set, so the callback below finds
    // the record busy.
    std::thread worker([&] {
        auto g = r.measurement.lock();
        holding = true;
        while (!release) std::this_thread::sleep_for(1ms);
    });
    while (!holding) std::this_thread::sleep_for(1ms);
    // The shared_ptrs wrap the test's own objects with no-op deleters, so the callback can hold
    // them without freeing stack storage.
    auto callback = tray_tooltip_callback({std::shared_ptr<std::atomic<bool>>(&r.port_open, [](auto*) {}),
                                           std::shared_ptr<std::atomic<std::uint64_t>>(&r.stale_after, [](auto*) {}),
                                           std::shared_ptr<MeasurementMutex>(&r.measurement, [](auto*) {})});
    // While another thread holds the lock, the callback returns the closed-connection text at once
    // instead of blocking; if it blocked, `release` would never be set.
    EXPECT_EQ(callback(), kTitle + "Seri bağlantı kapalı");
    release = true;
    worker.join();
    // Once the lock is free, the same callback reads the fresh value.
    EXPECT_EQ(callback(), kTitle + "Tartım: 1");
}

// Records every tooltip the updater sets; clearing `accept` makes the icon refuse them.
class FakeTrayIcon : public TrayIcon {
public:
    std::vector<std::string> set_calls;
    bool accept = true;
    bool set_tooltip(const std::string& text) override {
        set_calls.push_back(text);
        return accept;
    }
    bool is_embedded() const override { return true; }
};

class TooltipUpdaterTest : public ::testing::Test {
protected:
    // Removes the process-wide updater after each test, so no icon or text source carries over
    // into the next test.
    void TearDown() override { remove_tooltip_updater(); }
};

TEST_F(TooltipUpdaterTest, SetsOnlyWhenTheTextChanges) {
    auto icon = std::make_shared<FakeTrayIcon>();
    std::string text = "a";
    int asked = 0;
    install_tooltip_updater(icon, [&] {
        ++asked;
        return text;
    });
    refresh_tray_tooltip();  // the first tick always sets it
    refresh_tray_tooltip();
    text = "b";
    refresh_tray_tooltip();
    refresh_tray_tooltip();
    // The text source is asked on all four ticks, but the icon is set only when the text differs
    // from the last one it accepted.
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(icon->set_calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(TooltipUpdaterTest, RefusedUpdateIsTriedAgainAtTheNextTick) {
    auto icon = std::make_shared<FakeTrayIcon>();
    icon->accept = false;
    std::string text = "a";
    install_tooltip_updater(icon, [&] { return text; });
    refresh_tray_tooltip();
    refresh_tray_tooltip();  // the same text, refused before: tried again
    icon->accept = true;
    refresh_tray_tooltip();
    refresh_tray_tooltip();  // taken: not set again
    // Both refused sets of "a" are tried again; the third is accepted, and the fourth tick finds
    // the same accepted text and sets nothing.
    EXPECT_EQ(icon->set_calls, (std::vector<std::string>{"a", "a", "a"}));

    // Refused on its way back to a text the system took before: what the
    // system holds now is not known, so that text is set again too.
    text = "b";
    icon->accept = false;
    refresh_tray_tooltip();
    text = "a";
    icon->accept = true;
    refresh_tray_tooltip();
    EXPECT_EQ(icon->set_calls, (std::vector<std::string>{"a", "a", "a", "b", "a"}));
}

TEST_F(TooltipUpdaterTest, NewUpdaterReplacesTheOldAndStartsFromEmpty) {
    auto first = std::make_shared<FakeTrayIcon>();
    auto second = std::make_shared<FakeTrayIcon>();
    install_tooltip_updater(first, [] { return std::string("x"); });
    refresh_tray_tooltip();
    install_tooltip_updater(second, [] { return std::string("x"); });
    refresh_tray_tooltip();
    // After the replacement the first icon receives nothing more, and a use_count of 1 means only
    // the test still holds it.
    EXPECT_EQ(first->set_calls.size(), 1u);
    EXPECT_EQ(second->set_calls, (std::vector<std::string>{"x"}));
    EXPECT_EQ(first.use_count(), 1) << "the replaced updater releases its icon";
}

TEST_F(TooltipUpdaterTest, DroppedIconIsNotKeptAlive) {
    auto icon = std::make_shared<FakeTrayIcon>();
    std::weak_ptr<FakeTrayIcon> watch = icon;
    int asked = 0;
    install_tooltip_updater(icon, [&] {
        ++asked;
        return std::string("x");
    });
    // Resetting the test's pointer destroys the icon, so the updater holds no owning reference;
    // the next tick finds no icon and does not even ask for the text.
    icon.reset();
    EXPECT_TRUE(watch.expired()) << "dropping the handle's icon removes it";
    refresh_tray_tooltip();
    EXPECT_EQ(asked, 0);
}

TEST_F(TooltipUpdaterTest, NothingInstalledOrInUseDoesNothing) {
    refresh_tray_tooltip();  // no updater: nothing happens
    auto icon = std::make_shared<FakeTrayIcon>();
    int depth = 0;
    install_tooltip_updater(icon, [&] {
        ++depth;
        refresh_tray_tooltip();  // in use: the nested tick returns at once
        return std::string("t") + std::to_string(depth);
    });
    refresh_tray_tooltip();
    // The nested call neither recursed nor set anything, so the source ran once and only "t1" was
    // set.
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(icon->set_calls, (std::vector<std::string>{"t1"}));
}

TEST_F(TooltipUpdaterTest, TimerTickSwallowsFailures) {
    auto icon = std::make_shared<FakeTrayIcon>();
    install_tooltip_updater(icon, []() -> std::string { throw std::runtime_error("boom"); });
    // on_tray_timer catches the exception thrown by the text source, and nothing reaches the icon.
    EXPECT_NO_THROW(on_tray_timer());
    EXPECT_TRUE(icon->set_calls.empty());
}

TEST(TrayEvents, OnlyLeftReleaseOrDoubleClickShows) {
    using K = TrayEventKind;
    using B = TrayMouseButton;
    struct Case {
        K kind;
        B button;
        bool shows;
    };
    // A left release shows the window, as does a double click with any listed button; presses,
    // other releases and pointer enter, move and leave do not.
    const Case cases[] = {
        {K::Release, B::Left, true},       {K::DoubleClick, B::Left, true}, {K::DoubleClick, B::Right, true},
        {K::DoubleClick, B::Middle, true}, {K::Press, B::Left, false},      {K::Press, B::Right, false},
        {K::Release, B::Right, false},     {K::Release, B::Middle, false},  {K::Enter, B::Other, false},
        {K::Move, B::Other, false},        {K::Leave, B::Other, false},
    };
    for (const auto& c : cases) {
        // Each case uses a new hidden window, so `visible` reflects that one event alone.
        FakeWindow w;
        w.visible = false;
        on_tray_icon_event(w, {c.kind, c.button});
        EXPECT_EQ(w.visible, c.shows) << static_cast<int>(c.kind) << "/" << static_cast<int>(c.button);
    }
}

TEST(TrayEvents, MenuChoices) {
    // Both ids are passed to on_tray_menu_event, so the handler matches against these values.
    constexpr TrayMenuItemId kExit = 7, kShow = 3;
    // The calls made when showing a window that is hidden but not minimised, so there is no
    // restore step.
    const std::vector<std::string> shown = {"show", "front", "repaint"};
    struct Case {
        const char* what;
        TrayMenuItemId chosen;
        bool quits;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"Çıkış sets the flag and shows the window, so the next frame can close it", kExit, true, shown},
        {"Göster only shows", kShow, false, shown},
        {"another id is ignored", 99, false, {}},
        {"no item is ignored", 0, false, {}},
    };
    for (const auto& c : cases) {
        FakeWindow w;
        w.visible = false;
        std::atomic<bool> quit{false};
        on_tray_menu_event(kExit, kShow, quit, w, c.chosen);
        EXPECT_EQ(quit.load(), c.quits) << c.what;
        EXPECT_EQ(w.calls, c.calls) << c.what;
    }
}

TEST(TrayEvents, ShowingRestoresRaisesAndRepaints) {
    FakeWindow hidden_minimised;
    hidden_minimised.visible = false;
    hidden_minimised.minimised = true;
    show_main_window(hidden_minimised);
    // A hidden, minimised window is shown and restored before it is raised and repainted.
    EXPECT_EQ(hidden_minimised.calls, (std::vector<std::string>{"show", "restore", "front", "repaint"}));

    FakeWindow shown;
    show_main_window(shown);
    // A window already shown and not minimised is only raised and repainted.
    EXPECT_EQ(shown.calls, (std::vector<std::string>{"front", "repaint"}));
}

TEST(TrayCreation, NoWindowGivesItsTextAndAQuitFlag) {
    // With a null window handle, creation returns an error text and no icon, yet the handle still
    // carries a quit flag that starts false.
    auto h = create_tray_icon({nullptr, false}, "PAVRON Kantar Programı", [] { return std::string(); });
    ASSERT_TRUE(h.error);
    EXPECT_EQ(*h.error, "Pencere tanıtıcısı alınamadı.");
    EXPECT_FALSE(h.icon);
    EXPECT_FALSE(h.holds_tray_icon());
    ASSERT_TRUE(h.quit_requested);
    EXPECT_FALSE(h.quit_requested->load());
}

TEST(TrayIconImage, ThirtyTwoSquareRgba) {
    // Its size is the span's type; what the tray receives is checked on a real host.
    auto px = tray_icon_rgba();
    // Pixels are row-major RGBA, 32 per row and 4 bytes each, so the alpha of pixel (x, y) is at
    // (y*32 + x)*4 + 3; for (16, 16) that is byte 2115.
    auto alpha = [&](int x, int y) { return px[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
    EXPECT_EQ(alpha(0, 0), 0) << "rounded corners are transparent";
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(16, 16), 255);
    // The middle of the left edge is opaque, so only the corners are cut away.
    EXPECT_EQ(alpha(0, 16), 255);
}

}  // namespace
}  // namespace kantar
