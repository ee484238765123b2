// Building the fleet: scale order, the shared reservation table published
// before the first worker, and the saved HTTP servers starting scale by scale.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/controller/reservations.hpp"
#include "app/fleet/app_created.hpp"
#include "app_fleet/fleet_rig.hpp"
#include "http/http_test_support.hpp"

namespace kantar::testing {
namespace {

// Collects the scale ids in slot order, so they can be compared with the expected order.
std::vector<std::uint64_t> slot_ids(const FleetApp& app) {
    std::vector<std::uint64_t> ids;
    for (const auto& s : app.slots) ids.push_back(s->scale_id);
    return ids;
}

TEST(FleetConstruction, ScaleOneFirstThenAscendingIds) {
    struct Case {
        std::vector<ScaleProfile> profiles;
        std::vector<std::uint64_t> expected;
        std::string first_name;
    };
    // Whatever order the catalog is written in, the slots come out in ascending id order, and
    // first_name is the name of the scale at index 0.
    const std::vector<Case> cases = {
        {{{3, "Üç"}, {1, "Bir"}, {2, "İki"}}, {1, 2, 3}, "Bir"},
        {{{4, "Dört"}, {2, "İki"}, {1, "Bir"}}, {1, 2, 4}, "Bir"},
        {{{1, "Bir"}, {7, "Yedi"}, {5, "Beş"}}, {1, 5, 7}, "Bir"},
    };
    for (const auto& c : cases) {
        FleetRig rig;
        rig.write_catalog({c.profiles, 8});
        auto app = rig.make_fleet();
        EXPECT_EQ(slot_ids(*app), c.expected);
        ASSERT_EQ(app->catalog.profiles.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(app->catalog.profiles[i].id, c.expected[i]) << "catalog keeps the fleet order";
        // The name draft starts with the first scale's name, because selection starts at index 0.
        EXPECT_EQ(app->name_draft, c.first_name);
        EXPECT_EQ(app->selected, 0u);
        EXPECT_FALSE(app->message) << "a clean catalog leaves no message";
        EXPECT_FALSE(app->manage_open || app->remove_open || app->unsaved_open || app->allow_exit);
    }
}

// Profiles with equal ids keep their input order: "a" stays before "d" and "b" before "c".
TEST(FleetConstruction, OrderRuleIsStableForEqualIds) {
    std::vector<ScaleProfile> p = {{2, "b"}, {1, "a"}, {2, "c"}, {1, "d"}};
    order_profiles(p);
    const std::vector<ScaleProfile> expected = {{1, "a"}, {1, "d"}, {2, "b"}, {2, "c"}};
    EXPECT_EQ(p, expected);
}

TEST(FleetConstruction, DamagedCatalogBecomesTheFirstMessage) {
    FleetRig rig;
    std::filesystem::create_directories(rig.settings_dir());
    // Unparseable JSON still yields a fleet with a single scale of id 1, and the load error
    // becomes a non-empty first message.
    write_file(rig.settings_dir() / "profiles.json", "{ bozuk");
    auto app = rig.make_fleet();
    ASSERT_EQ(app->slots.size(), 1u);
    EXPECT_EQ(app->slots[0]->scale_id, 1u);
    ASSERT_TRUE(app->message);
    EXPECT_FALSE(app->message->empty());
}

TEST(FleetConstruction, AllScalesShareOneTablePublishedBeforeTheFirstStart) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}, {3, "Üç"}}, 4});
    // free_port_run gives the first of a run of free ports, so scale k saves base + k - 1.
    const std::uint16_t base = free_port_run(3);
    for (std::uint64_t id = 1; id <= 3; ++id) {
        Config c;
        c.http_port = static_cast<std::uint16_t>(base + id - 1);
        rig.write_config(id, c);
    }
    auto app = rig.make_fleet();
    // Every slot holds the same table object, not a copy of its own.
    for (const auto& s : app->slots) EXPECT_EQ(s->reservations, app->slots[0]->reservations);
    const auto entries = reservations_in_force(*app->slots[0]->reservations);
    // No scale is started, so each one contributes only the entry for its saved settings.
    ASSERT_EQ(entries.size(), 3u) << "one saved entry per stopped scale";
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].scale_id, i + 1);
        EXPECT_EQ(entries[i].settings.http_port, base + i);
    }
}

TEST(FleetConstruction, ThreeScalesServeHttpAtOnce) {
    FleetRig rig;
    rig.write_catalog({{{3, "Üç"}, {2, "İki"}, {1, "Bir"}}, 4});
    const std::uint16_t base = free_port_run(3);
    for (std::uint64_t id = 1; id <= 3; ++id) {
        Config c;
        c.http_port = static_cast<std::uint16_t>(base + id - 1);
        c.auto_start_http = true;
        rig.write_config(id, c);
    }
    auto app = rig.make_fleet();
    // Every scale has a server handle right after construction, but binding happens only in later
    // frames, hence the frame loop below.
    for (const auto& s : app->slots) EXPECT_TRUE(s->http.handle) << "started during construction";
    ASSERT_TRUE(rig.frames_until(*app, [&] {
        for (const auto& s : app->slots)
            if (!s->bound_http_port) return false;
        return true;
    }));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(*app->slots[i]->bound_http_port, base + i) << "scale " << app->slots[i]->scale_id;
        const auto reply = exchange(static_cast<std::uint16_t>(base + i), "GET / HTTP/1.0\r\n\r\n");
        EXPECT_NE(reply.bytes.find("200 OK"), std::string::npos) << reply.bytes;
        // No telegram has arrived yet, so each scale serves the body "0".
        EXPECT_TRUE(reply.bytes.ends_with("\r\n\r\n0")) << reply.bytes;
    }
}

TEST(FleetConstruction, EachScaleStartsItsServerThenItsSerialWorker) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    const std::uint16_t base = free_port_run(2);
    for (std::uint64_t id = 1; id <= 2; ++id) {
        Config c;
        c.http_port = static_cast<std::uint16_t>(base + id - 1);
        // The serial port names a path that does not exist; the worker is still created, because
        // it waits to retry.
        c.port_name = (rig.settings_dir() / ("yok-port-" + std::to_string(id))).string();
        c.auto_start_http = true;
        c.auto_start_serial = true;  // the port is missing: the worker waits to retry
        rig.write_config(id, c);
    }
    std::vector<long> before;
    // Threads that existed before construction are recorded so that only the new ones are counted.
    for (const auto& t : threads_in_creation_order()) before.push_back(t.id);
    auto app = rig.make_fleet();
    for (const auto& s : app->slots) {
        ASSERT_TRUE(s->http.handle) << s->scale_id;
        ASSERT_TRUE(s->serial.handle) << s->scale_id;
    }
    // The workers' threads made by the construction, once each has named itself.
    std::vector<std::string> order;
    // Threads name themselves after they start, so the loop waits until all four named threads are
    // seen.
    ASSERT_TRUE(wait_until([&] {
        order.clear();
        for (const auto& t : threads_in_creation_order()) {
            if (std::find(before.begin(), before.end(), t.id) != before.end()) continue;
            if (t.name == "http" || t.name == "seri") order.push_back(t.name);
        }
        return order.size() == 4;
    })) << order.size();
    // The order alternates http then seri for each scale, rather than starting every server first.
    EXPECT_EQ(order, (std::vector<std::string>{"http", "seri", "http", "seri"}));
}

TEST(FleetConstruction, SharedSavedPortIsBoundByNeitherAndBothLogsNameTheOther) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    const std::uint16_t port = free_port_run(1);
    for (std::uint64_t id = 1; id <= 2; ++id) {
        Config c;
        c.http_port = port;
        c.auto_start_http = true;
        rig.write_config(id, c);
    }
    auto app = rig.make_fleet();
    // Both scales save the same port, and each is refused by the other's saved entry; five frames
    // give any start time to happen.
    for (int i = 0; i < 5; ++i) rig.run_frame(*app);
    EXPECT_FALSE(app->slots[0]->http.handle);
    EXPECT_FALSE(app->slots[1]->http.handle);
    // No socket accepts on the shared port, which confirms that neither scale bound it.
    EXPECT_FALSE(port_accepts(port));
    const std::string p = std::to_string(port);
    EXPECT_TRUE(events_contain(*app->slots[0], p + " HTTP portu başka bir kantara atanmış (kimlik: 2)"));
    EXPECT_TRUE(events_contain(*app->slots[1], p + " HTTP portu başka bir kantara atanmış (kimlik: 1)"));
}

TEST(FleetConstruction, HeldPortFallsBackPastAnotherScalesSavedPort) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    const std::uint16_t base = free_port_run(3);
    // An outside holder takes base. Scale 1 saves base and starts; scale 2 saves base + 1 but
    // never starts, yet its reservation still counts.
    PortHolder other_program(base);
    ASSERT_TRUE(other_program.held());
    Config first;
    first.http_port = base;
    first.auto_start_http = true;
    rig.write_config(1, first);
    Config second;
    second.http_port = static_cast<std::uint16_t>(base + 1);  // saved, never started
    rig.write_config(2, second);

    auto app = rig.make_fleet();
    ASSERT_TRUE(rig.frames_until(*app, [&] { return app->slots[0]->bound_http_port.has_value(); }));
    // The fallback skips the held port and scale 2's saved port, and lands on base + 2.
    EXPECT_EQ(*app->slots[0]->bound_http_port, base + 2) << "skips the held port and scale 2's saved one";
    EXPECT_FALSE(app->slots[1]->http.handle);
    const auto reply = exchange(static_cast<std::uint16_t>(base + 2), "GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(reply.bytes.find("200 OK"), std::string::npos);
    // The table now carries the port actually bound.
    bool bound_entry = false;
    // After the bind, scale 1's entry in the table carries the port actually bound.
    for (const auto& r : reservations_in_force(*app->slots[0]->reservations))
        if (r.scale_id == 1 && r.settings.http_port == base + 2) bound_entry = true;
    EXPECT_TRUE(bound_entry);
}

TEST(FleetConstruction, CreatorWithoutATrayNeverStartsHidden) {
    // With DISPLAY removed the tray icon cannot be made, so the start_in_tray request cannot be
    // honoured.
    EnvGuard no_display("DISPLAY", std::nullopt);
    FleetRig rig;
    AppLaunch launch;
    launch.test_profile = true;
    launch.start_in_tray = true;
    launch.lock_error = "instance.lock: Erişim engellendi";
    int heard = 0;
    // The listener is swapped in and the previous one restored afterwards; it must be called
    // exactly once by create_app.
    auto previous = set_app_created_listener([&](const FrameSetup&) { ++heard; });
    auto app = create_app(rig.setup(), launch);
    set_app_created_listener(previous);

    ScaleSlot& s1 = *app->slots[0];
    EXPECT_FALSE(s1.fleet->tray.holds_tray_icon());
    ASSERT_TRUE(s1.fleet->tray.error);
    EXPECT_FALSE(s1.fleet->start_hidden) << "without a tray icon the window is never hidden at start";
    EXPECT_TRUE(events_contain(s1, "Sistem tepsisi simgesi oluşturulamadı: " + *s1.fleet->tray.error));
    // The lock error passed in through the launch is logged as an event on scale 1.
    EXPECT_TRUE(events_contain(s1,
                               "Tek örnek kilidi alınamadı, ikinci kopya engellenemeyecek: "
                               "instance.lock: Erişim engellendi"));
    EXPECT_TRUE(app_created());
    EXPECT_EQ(heard, 1);
    // The creator installed the theme afresh; the frame layer would build the atlas now.
    ImGui::SetCurrentContext(rig.ui().context());
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    EXPECT_FALSE(rig.run_frame(*app).hide);
    EXPECT_FALSE(rig.run_frame(*app).hide);
}

}  // namespace
}  // namespace kantar::testing
