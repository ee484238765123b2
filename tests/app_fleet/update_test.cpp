// The per-frame update: every scale pumped, start hidden, the close rule,
// minimise, the periodic scans and their copies to the other scales.
#include <gtest/gtest.h>

#include "app/controller/clock.hpp"
#include "app_fleet/fleet_rig.hpp"

namespace kantar::testing {
namespace {

// The three ends a close request can reach; outcome_of maps a frame's requests and the
// unsaved-changes dialog flag onto one of them.
enum class Outcome { Closes, Hidden, Dialog };

const char* outcome_name(Outcome o) {
    switch (o) {
        case Outcome::Closes:
            return "closes";
        case Outcome::Hidden:
            return "hidden";
        case Outcome::Dialog:
            return "dialog";
    }
    // The switch returns for each of the three enumerators, so this line covers only a value
    // outside them held in the enum.
    return "?";
}

// Each outcome needs one exact combination. Closes has neither cancel_close nor hide and no dialog
// open. Hidden cancels and hides with no dialog. Dialog cancels without hiding and has the dialog
// open. Any other mix, such as hide without cancel_close, gives nullopt, so the test reports it as
// mixed instead of matching the nearest outcome.
std::optional<Outcome> outcome_of(const Frame::Requests& r, const FleetApp& app) {
    if (!r.cancel_close && !r.hide && !app.unsaved_open) return Outcome::Closes;
    if (r.cancel_close && r.hide && !app.unsaved_open) return Outcome::Hidden;
    if (r.cancel_close && !r.hide && app.unsaved_open) return Outcome::Dialog;
    return std::nullopt;
}

// Facts for a frame in which the window system asked to close; every other fact keeps its default.
Frame::Facts close_request() {
    Frame::Facts f;
    f.close_requested = true;
    return f;
}

// One row of the close-rule table: the tray icon state, scale 1's close-to-tray flag as saved and
// as drafted, an unsaved draft edit on scale 2, a tray quit used first, a pending name for scale
// 2, the app's allow_exit flag, and the expected outcome.
struct CloseCase {
    const char* name;
    std::optional<bool> icon;  // none, created but not docked, docked
    bool saved_close_to_tray;
    bool draft_close_to_tray;
    bool unsaved_draft = false;
    bool tray_exit = false;
    const char* pending_name = nullptr;  // for scale 2
    bool allow_exit = false;
    Outcome expected;
};

TEST(FleetUpdate, CloseRuleTable) {
    // In "ticked only in the draft" the saved flag is off but the draft's is on, so the draft is
    // unsaved and the close brings the dialog instead of hiding. In "name differing only by
    // blanks" the pending "  İki " for scale 2, whose catalog name is "İki", still closes.
    const std::vector<CloseCase> cases = {
        {"no tray icon", std::nullopt, true, true, false, false, nullptr, false, Outcome::Closes},
        {"docked icon, close to tray", true, true, true, false, false, nullptr, false, Outcome::Hidden},
        {"icon created but not docked", false, true, true, false, false, nullptr, false, Outcome::Closes},
        {"docked icon, close to tray off", true, false, false, false, false, nullptr, false, Outcome::Closes},
        {"ticked only in the draft", true, false, true, false, false, nullptr, false, Outcome::Dialog},
        {"no icon, unsaved draft", std::nullopt, true, true, true, false, nullptr, false, Outcome::Dialog},
        {"tray first, even with unsaved drafts", true, true, true, true, false, nullptr, false, Outcome::Hidden},
        {"tray exit, nothing unsaved", true, true, true, false, true, nullptr, false, Outcome::Closes},
        {"tray exit, unsaved draft", true, true, true, true, true, nullptr, false, Outcome::Dialog},
        {"pending name of another scale", std::nullopt, true, true, false, false, "Yeni ad", false, Outcome::Dialog},
        {"name differing only by blanks", std::nullopt, true, true, false, false, "  İki ", false, Outcome::Closes},
        {"exit allowed", std::nullopt, true, true, true, false, nullptr, true, Outcome::Closes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per row keeps each case's state apart; only scale 1 gets a written config.
        FleetRig rig;
        rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
        Config first;
        first.close_to_tray = c.saved_close_to_tray;
        rig.write_config(1, first);
        auto app = rig.make_fleet();
        ScaleSlot& s1 = *app->slots[0];
        s1.fleet->tray = fake_tray(c.icon);
        s1.draft.close_to_tray = c.draft_close_to_tray;
        if (c.unsaved_draft) app->slots[1]->draft.baud_rate = 4800;
        if (c.pending_name) app->pending_names[2] = c.pending_name;
        app->allow_exit = c.allow_exit;
        // One plain frame runs first, so the close is judged on a later frame and not on the app's
        // first.
        rig.run_frame(*app);

        Frame::Requests r;
        // The tray's quit flag is taken in one frame: it becomes a close command, sets exiting and
        // is cleared, so the close on the next frame meets an exiting fleet.
        if (c.tray_exit) {
            s1.fleet->tray.quit_requested->store(true);
            r = rig.run_frame(*app);
            EXPECT_TRUE(r.close) << "Çıkış turns into a close command";
            EXPECT_TRUE(s1.fleet->exiting);
            EXPECT_FALSE(s1.fleet->tray.quit_requested->load());
        }
        r = rig.run_frame(*app, close_request());
        const auto got = outcome_of(r, *app);
        ASSERT_TRUE(got) << "mixed requests";
        EXPECT_EQ(*got, c.expected) << outcome_name(*got) << " instead of " << outcome_name(c.expected);
        // In every row except Hidden the window stays visible.
        if (c.expected != Outcome::Hidden) {
            EXPECT_TRUE(rig.window().visible);
        }
    }
}

// A tray quit with an unsaved draft opens the dialog. The test checks that dismissing the dialog
// clears exiting, so the next window close hides to the tray again instead of asking.
TEST(FleetUpdate, BackToEditingAfterTrayExitHidesAgainOnTheNextClose) {
    FleetRig rig;
    auto app = rig.make_fleet();
    ScaleSlot& s1 = *app->slots[0];
    s1.fleet->tray = fake_tray(true);
    s1.draft.baud_rate = 4800;
    s1.fleet->tray.quit_requested->store(true);
    rig.run_frame(*app);
    rig.run_frame(*app, close_request());
    ASSERT_TRUE(app->unsaved_open);
    // Escape closes the dialog the way "Düzenlemeye dön" does.
    rig.ui().set_key_down(ImGuiKey_Escape, true);
    rig.run_frame(*app);
    rig.ui().set_key_down(ImGuiKey_Escape, false);
    EXPECT_FALSE(app->unsaved_open);
    EXPECT_FALSE(s1.fleet->exiting);
    const auto r = rig.run_frame(*app, close_request());
    EXPECT_EQ(outcome_of(r, *app), Outcome::Hidden);
}

// With start_hidden set, frame 1 must still show the window and frame 2 asks to hide; the flag is
// then cleared and the tray notice is logged once. A later hiding close must not log it a second
// time.
TEST(FleetUpdate, StartHiddenAtTheSecondFrameWithOneNotice) {
    FleetRig rig;
    auto app = rig.make_fleet();
    ScaleSlot& s1 = *app->slots[0];
    s1.fleet->tray = fake_tray(true);
    s1.fleet->start_hidden = true;
    EXPECT_FALSE(rig.run_frame(*app).hide) << "the first frame shows the window";
    EXPECT_TRUE(rig.run_frame(*app).hide);
    EXPECT_FALSE(s1.fleet->start_hidden);
    EXPECT_EQ(events_containing(s1, "Program sistem tepsisine gizlendi;"), 1u);
    // The window is made visible again, so the following close hides it from a shown state.
    rig.window().visible = true;
    EXPECT_TRUE(rig.run_frame(*app, close_request()).hide);
    EXPECT_EQ(events_containing(s1, "Program sistem tepsisine gizlendi;"), 1u) << "once per run";
}

TEST(FleetUpdate, MinimisedHidesOnlyWithADockedIcon) {
    // The three icon states are docked, created but not docked, and none; value_or(false) makes
    // only the docked case expect a hide. Two minimised frames both hide, yet the notice is logged
    // just once.
    for (std::optional<bool> icon : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        FleetRig rig;
        auto app = rig.make_fleet();
        app->slots[0]->fleet->tray = fake_tray(icon);
        Frame::Facts minimised;
        minimised.minimised = true;
        const bool docked = icon.value_or(false);
        EXPECT_EQ(rig.run_frame(*app, minimised).hide, docked);
        EXPECT_EQ(rig.run_frame(*app, minimised).hide, docked) << "every frame while minimised";
        EXPECT_EQ(events_containing(*app->slots[0], "Program sistem tepsisine gizlendi;"), docked ? 1u : 0u);
    }
}

// One frame after the fleet is built, frame_count reads 1, and the frame asks to be repainted
// after 100 ms even with no input.
TEST(FleetUpdate, EveryFrameAsksForTheNextAfter100ms) {
    FleetRig rig;
    auto app = rig.make_fleet();
    const auto r = rig.run_frame(*app);
    ASSERT_TRUE(r.repaint_after);
    EXPECT_EQ(*r.repaint_after, std::chrono::milliseconds(100));
    EXPECT_EQ(app->slots[0]->fleet->frame_count, 1u);
}

// Scale 2 is not the selected one (index 0 is). Its serial worker auto-starts on a path that
// cannot open, and the failure must still reach scale 2's own event log.
TEST(FleetUpdate, UnselectedScaleWorkerFailureReachesItsLog) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    Config second;
    second.http_port = 8081;
    second.port_name = "/nonexistent/tty-fleet";
    second.auto_start_serial = true;
    rig.write_config(2, second);
    auto app = rig.make_fleet();
    ASSERT_EQ(app->selected, 0u);
    ScaleSlot& s2 = *app->slots[1];
    ASSERT_EQ(events_containing(s2, "Port açılamadı"), 0u);
    // However long the worker takes to fail, the first frame after its event
    // is queued takes it into the log of the scale that is not shown.
    ASSERT_TRUE(wait_until([&] { return s2.mailbox.receiver.receiver.size() > 0; }));
    rig.run_frame(*app);
    std::size_t errors = 0;
    for (const auto& e : s2.events)
        if (e.level == LogLevel::Error && e.text.find("Port açılamadı") != std::string::npos) ++errors;
    EXPECT_GE(errors, 1u) << "on the next frame";
    EXPECT_EQ(events_containing(*app->slots[0], "Port açılamadı"), 0u) << "scale 1 is not involved";
}

// Scans with a clock that moves only when the test moves it and bodies that
// answer at once (or hold).
struct ScanRig {
    // The counters and flags are shared pointers, so the scan bodies, which may run on other
    // threads, capture their own references to them rather than to this object.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<std::atomic<int>> com_scans = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> net_scans = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> hold_com = std::make_shared<std::atomic<bool>>(false);

    RigOptions options() {
        RigOptions o;
        o.slot_options = [this](std::uint64_t) {
            ScaleSlotOptions s;
            s.clock = clock;
            s.com_scan_body = [c = com_scans, hold = hold_com](Sender<PortListResult> tx) {
                c->fetch_add(1);
                while (hold->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                PortListEntry a;
                a.port_name = "/dev/ttyFLEET0";
                (void)tx.try_send(PortListResult(std::vector<PortListEntry>{a}));
            };
            // Each net scan reports the same single interface and primary address, so each slot
            // can be checked against fixed values.
            s.net_scan_body = [n = net_scans](Sender<NetScanResult> tx) {
                n->fetch_add(1);
                NetScanResult r;
                r.primary = Ipv4Address{{192, 168, 7, 9}};
                r.addresses.push_back(NetworkAddress{"eth-fleet", Ipv4Address{{192, 168, 7, 9}}});
                (void)tx.try_send(std::move(r));
            };
            return s;
        };
        return o;
    }
};

// Moves the clock forward until it reads `target` (never back).
void advance_to(ManualClock& clock, MonoInstant target) {
    // If the clock already reads at or past target, left is zero or negative and nothing moves.
    // For example, with the clock at 3.4 s and a target of 3.2 s, left is -200 ms and there is no
    // advance.
    const auto left = target - clock.now();
    if (left.count() > 0) clock.advance(left);
}

TEST(FleetUpdate, ComScanEveryThreeSecondsNeverTwoAtOnce) {
    ScanRig scans;
    FleetRig rig(scans.options());
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}, {3, "Üç"}}, 4});
    auto app = rig.make_fleet();
    ScaleSlot& s1 = *app->slots[0];
    // The first scan starts while the fleet is built, before any frame, so the counter reaching 1
    // is awaited here and not caused by a frame.
    EXPECT_TRUE(wait_until([&] { return scans.com_scans->load() == 1; })) << "scale 1 scans while it is built";
    ASSERT_TRUE(rig.frames_until(*app, [&] { return !s1.com_scan_running; }));
    // The other scales show scale 1's list: the fleet's one state.
    for (const auto& s : app->slots) {
        EXPECT_EQ(s->fleet, s1.fleet);
        EXPECT_EQ(s->fleet->port_list, std::vector<std::string>{"/dev/ttyFLEET0"});
    }

    // Targets are set from the last scan's stamp.
    advance_to(*scans.clock, s1.last_com_scan + std::chrono::milliseconds(2500));
    rig.run_frame(*app);
    EXPECT_FALSE(s1.com_scan_running) << "2 whole seconds are not more than 2";
    advance_to(*scans.clock, s1.last_com_scan + std::chrono::milliseconds(3200));
    // Holding the body keeps this second scan running, so the next frames can check that no
    // overlapping scan starts.
    scans.hold_com->store(true);
    rig.run_frame(*app);
    EXPECT_TRUE(s1.com_scan_running);
    ASSERT_TRUE(wait_until([&] { return scans.com_scans->load() == 2; }));
    const MonoInstant stamp = s1.last_com_scan;

    // Four more seconds passes the period again: the frame moves last_com_scan forward as an
    // attempt, but the count stays at 2 while com_scan_running is true.
    scans.clock->advance(std::chrono::seconds(4));  // not yet timed out, still running
    rig.run_frame(*app);
    EXPECT_GT(s1.last_com_scan, stamp) << "the attempt advances the stamp";
    EXPECT_EQ(scans.com_scans->load(), 2) << "no second scan while one runs";
    // Releasing the hold lets the running scan finish before the rig is torn down.
    scans.hold_com->store(false);
    ASSERT_TRUE(rig.frames_until(*app, [&] { return !s1.com_scan_running; }));
}

TEST(FleetUpdate, NetScanEveryThirtySecondsAndCopiedToEveryScale) {
    ScanRig scans;
    FleetRig rig(scans.options());
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}, {3, "Üç"}}, 4});
    auto app = rig.make_fleet();
    ScaleSlot& s1 = *app->slots[0];
    // Frames run until both of scale 1's startup scans are done and taken in; after that every
    // slot holds the one net result.
    ASSERT_TRUE(rig.frames_until(*app, [&] { return !s1.net_scan_task && !s1.com_scan_running; }));
    EXPECT_EQ(scans.net_scans->load(), 1);
    for (const auto& s : app->slots) {
        ASSERT_TRUE(s->fleet->primary_ipv4) << s->scale_id;
        EXPECT_EQ(*s->fleet->primary_ipv4, (Ipv4Address{{192, 168, 7, 9}}));
        ASSERT_EQ(s->fleet->network_addresses.size(), 1u);
        EXPECT_EQ(s->fleet->network_addresses[0].interface_name, "eth-fleet");
    }
    // At 29.5 s after the last net scan no task starts; at 30.2 s the second scan runs.
    advance_to(*scans.clock, s1.last_net_scan + std::chrono::milliseconds(29500));
    rig.run_frame(*app);
    EXPECT_FALSE(s1.net_scan_task);
    EXPECT_EQ(scans.net_scans->load(), 1);
    advance_to(*scans.clock, s1.last_net_scan + std::chrono::milliseconds(30200));
    rig.run_frame(*app);
    ASSERT_TRUE(wait_until([&] { return scans.net_scans->load() == 2; }));

    // None while scale 1 is stopped by a fatal error.
    ASSERT_TRUE(rig.frames_until(*app, [&] { return !s1.net_scan_task; }));
    // With fatal_error set on scale 1, even 31 s past the last scan starts no net scan, and the
    // count stays at 2.
    s1.fatal_error = "durduruldu";
    scans.clock->advance(std::chrono::seconds(31));
    rig.run_frame(*app);
    EXPECT_FALSE(s1.net_scan_task);
    EXPECT_EQ(scans.net_scans->load(), 2);
}

// real_pages lays out the actual pages so their text can be checked. Scale 2 again fails to open a
// port, which gives an event to wait for while the window is hidden.
TEST(FleetUpdate, HiddenOrMinimisedWindowRunsTheScalesButLaysNothingOut) {
    RigOptions options;
    options.real_pages = true;
    FleetRig rig(options);
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    Config second;
    second.http_port = 8081;
    second.port_name = "/nonexistent/tty-hidden";
    second.auto_start_serial = true;
    rig.write_config(2, second);
    auto app = rig.make_fleet();
    rig.run_frame(*app);
    ASSERT_TRUE(rig.ui().has_text("Canlı izleme")) << "shown: the pages are laid out";

    rig.window().visible = false;
    const auto hidden = rig.run_frame(*app);
    // A hidden frame lays out nothing, so there are no texts and no vertices, yet repaint_after
    // still keeps kFramePacing.
    EXPECT_TRUE(rig.ui().texts().empty()) << rig.ui().all_text();
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0);
    ASSERT_TRUE(hidden.repaint_after);
    EXPECT_EQ(*hidden.repaint_after, kFramePacing) << "still ten frames a second";
    // The pump still runs for every scale while nothing is laid out.
    ScaleSlot& s2 = *app->slots[1];
    // Scale 2's failure reaches its log across hidden frames, so the pump runs without any layout.
    EXPECT_TRUE(rig.frames_until(*app, [&] { return events_containing(s2, "Port açılamadı") > 0; }));
    EXPECT_TRUE(rig.ui().texts().empty());

    rig.window().visible = true;
    // A visible but minimised window is treated like a hidden one: nothing is laid out.
    Frame::Facts minimised;
    minimised.minimised = true;
    rig.run_frame(*app, minimised);
    EXPECT_TRUE(rig.ui().texts().empty()) << "minimised";

    // Once the window is visible and not minimised, the next frame lays out the pages again.
    rig.run_frame(*app);
    EXPECT_TRUE(rig.ui().has_text("Canlı izleme")) << "shown again";
}

}  // namespace
}  // namespace kantar::testing
