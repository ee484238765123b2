// Adding, removing and renaming scales: ids, names, ports, the files on
// disk and profiles.json byte for byte.
#include <gtest/gtest.h>

#include <map>

#include "app/controller/worker_control.hpp"
#include "app/fleet/management.hpp"
#include "app_fleet/fleet_rig.hpp"
#include "settings/config_file.hpp"
#include "settings/paths.hpp"

namespace kantar::testing {
namespace {

// Maps each regular file's path, relative to root, to its contents, so two snapshots compare equal
// only when no file outside the logs was added, removed or changed.
std::map<std::string, std::string> snapshot_files(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const auto rel = std::filesystem::relative(e.path(), root).string();
        if (rel.starts_with("logs") || rel.find("/logs/") != std::string::npos) continue;  // loggers write meanwhile
        files[rel] = read_file(e.path());
    }
    return files;
}

// The default fleet is one scale, 'Kantar 1' with id 1; adding gives id 2, 'Kantar 2' and the next
// free port 8081, written to scales/2.json, selects it on its serial page, starts nothing and
// shares the first slot's reservations and fleet state.
TEST(FleetManagement, AddToTheDefaultFleet) {
    FleetRig rig;
    auto app = rig.make_fleet();
    ASSERT_EQ(app->slots.size(), 1u);
    app->manage_open = true;

    EXPECT_EQ(add_scale(*app), std::nullopt);

    ASSERT_EQ(app->slots.size(), 2u);
    EXPECT_EQ(app->slots[1]->scale_id, 2u);
    EXPECT_EQ(app->catalog.profiles[1], (ScaleProfile{2, "Kantar 2"}));
    EXPECT_EQ(app->catalog.next_id, 3u);
    EXPECT_EQ(app->slots[1]->saved.http_port, 8081);
    EXPECT_EQ(app->slots[1]->config_path, rig.settings_dir() / "scales" / "2.json");
    EXPECT_EQ(load_config(rig.settings_dir() / "scales" / "2.json").config.http_port, 8081);
    EXPECT_EQ(app->selected, 1u);
    EXPECT_EQ(app->name_draft, "Kantar 2");
    EXPECT_EQ(app->slots[1]->ui.page, Page::SerialConnection);
    EXPECT_FALSE(app->manage_open);
    EXPECT_FALSE(app->slots[1]->serial.handle || app->slots[1]->http.handle) << "nothing is started";
    EXPECT_EQ(app->slots[1]->reservations, app->slots[0]->reservations);
    EXPECT_EQ(app->slots[1]->fleet, app->slots[0]->fleet) << "it sees the fleet's ports and tray";
    // profiles.json is compared byte for byte: two-space indent and no trailing newline.
    EXPECT_EQ(read_file(rig.settings_dir() / "profiles.json"),
              "{\n"
              "  \"profiles\": [\n"
              "    {\n"
              "      \"id\": 1,\n"
              "      \"name\": \"Kantar 1\"\n"
              "    },\n"
              "    {\n"
              "      \"id\": 2,\n"
              "      \"name\": \"Kantar 2\"\n"
              "    }\n"
              "  ],\n"
              "  \"next_id\": 3\n"
              "}");
    // The new scale's ports are in the table at once.
    EXPECT_EQ(reservations_in_force(*app->slots[0]->reservations).back().scale_id, 2u);
}

// next_id says 2, but a file or backup for id 2 already exists, so the new scale takes id 3 and
// next_id becomes 4; the leftover is not touched.
TEST(FleetManagement, IdSkipsFilesStillOnDisk) {
    for (const std::string leftover : {"2.json", "2.json.bak"}) {
        FleetRig rig;
        rig.write_catalog({{{1, "Kantar 1"}}, 2});
        std::filesystem::create_directories(rig.settings_dir() / "scales");
        write_file(rig.settings_dir() / "scales" / leftover, "{}");
        auto app = rig.make_fleet();
        EXPECT_EQ(add_scale(*app), std::nullopt);
        EXPECT_EQ(app->slots.back()->scale_id, 3u) << leftover;
        EXPECT_EQ(app->catalog.profiles.back().name, "Kantar 3") << leftover;
        EXPECT_EQ(app->catalog.next_id, 4u);
        EXPECT_EQ(read_file(rig.settings_dir() / "scales" / leftover), "{}") << "left alone";
    }
}

// The id is free and stays 2, while 'Kantar 2' clashes with 'kantar 2', so the name moves on to
// 'Kantar 3'. Only ASCII A to Z fold, and a trailing blank makes names differ.
TEST(FleetManagement, NameSkipsTakenNamesIgnoringAsciiCase) {
    FleetRig rig;
    rig.write_catalog({{{1, "kantar 2"}}, 2});
    auto app = rig.make_fleet();
    EXPECT_EQ(add_scale(*app), std::nullopt);
    EXPECT_EQ(app->slots.back()->scale_id, 2u);
    EXPECT_EQ(app->catalog.profiles.back().name, "Kantar 3");

    EXPECT_TRUE(same_scale_name("KANTAR 2", "kantar 2"));
    EXPECT_FALSE(same_scale_name("Kantar İ", "Kantar i")) << "only A-Z fold";
    EXPECT_FALSE(same_scale_name("Kantar 2 ", "Kantar 2"));
}

// Every port any slot uses counts: 8080 to 8085 are taken, so 8086 is chosen. With scale 2's
// bound, held and running ports cleared, 8080, the draft's 8081 and 8082 remain taken, and the new
// scale gets 8083.
TEST(FleetManagement, PortSkipsEveryUseOfEveryScale) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    Config second;
    second.http_port = 8082;
    rig.write_config(2, second);
    auto app = rig.make_fleet();
    // Scale 1: saved 8080, draft 8081 (unsaved); scale 2 saved 8082, bound
    // 8083, held 8084, running 8085.
    app->slots[0]->draft.http_port = 8081;
    app->slots[1]->bound_http_port = 8083;
    app->slots[1]->held_http_port = 8084;
    Config running = second;
    running.http_port = 8085;
    app->slots[1]->http.running = running;
    EXPECT_EQ(choose_free_http_port(app->slots), 8086);
    app->slots[1]->http.running.reset();
    app->slots[1]->bound_http_port.reset();
    app->slots[1]->held_http_port.reset();
    EXPECT_EQ(add_scale(*app), std::nullopt);
    EXPECT_EQ(app->slots.back()->saved.http_port, 8083) << "the draft's 8081 is not handed out";
}

// The 33rd is refused with the range message before anything is written: files, slots, catalog and
// selection stay as they were.
TEST(FleetManagement, ThirtyTwoScalesRefuseAThirtyThirdWithNoFileChanged) {
    FleetRig rig;
    ScaleCatalog full;
    for (std::uint64_t id = 1; id <= 32; ++id) full.profiles.push_back({id, "Kantar " + std::to_string(id)});
    full.next_id = 33;
    rig.write_catalog(full);
    auto app = rig.make_fleet();
    ASSERT_EQ(app->slots.size(), 32u);
    const auto before = snapshot_files(rig.settings_dir());
    const std::size_t selected = app->selected;

    EXPECT_EQ(add_scale(*app), std::optional<std::string>("Kantar sayısı 1 ile 32 arasında olmalıdır."));

    EXPECT_EQ(snapshot_files(rig.settings_dir()), before);
    EXPECT_EQ(app->slots.size(), 32u);
    EXPECT_EQ(app->catalog, full);
    EXPECT_EQ(app->selected, selected);
}

// Scale 1 is refused. Removing scale 2 keeps its file and next_id, moves the selection to index 0,
// loads scale 1's pending name into the draft, drops the removed scale's pending name and closes
// the question; the next add takes id 4.
TEST(FleetManagement, RemoveKeepsFilesAndIds) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}, {3, "Üç"}}, 4});
    rig.write_config(2, Config{});
    auto app = rig.make_fleet();

    EXPECT_EQ(remove_selected_scale(*app), std::optional<std::string>(std::string(kFirstScaleText)));
    select_scale(*app, 1);
    app->pending_names[2] = "Yeni İki";
    app->pending_names[1] = "Bir yeni";
    app->remove_open = true;
    EXPECT_EQ(remove_selected_scale(*app), std::nullopt);

    ASSERT_EQ(app->slots.size(), 2u);
    EXPECT_EQ(app->slots[1]->scale_id, 3u);
    EXPECT_EQ(app->catalog.next_id, 4u) << "ids are not reused";
    EXPECT_EQ(app->selected, 0u);
    EXPECT_EQ(app->name_draft, "Bir yeni") << "scale 1's pending name comes back";
    EXPECT_FALSE(app->pending_names.contains(2));
    EXPECT_FALSE(app->remove_open);
    EXPECT_TRUE(std::filesystem::exists(rig.settings_dir() / "scales" / "2.json"));
    EXPECT_EQ(read_catalog_file(rig.settings_dir() / "profiles.json"), (ScaleCatalog{{{1, "Bir"}, {3, "Üç"}}, 4}));
    EXPECT_EQ(add_scale(*app), std::nullopt);
    EXPECT_EQ(app->slots.back()->scale_id, 4u);
}

TEST(FleetManagement, RemoveRefusedWhileAWorkerRunsOrStops) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    Config c;
    // A free port, so the server can really start listening.
    c.http_port = free_port_run(1);
    rig.write_config(2, c);
    auto app = rig.make_fleet();
    select_scale(*app, 1);
    start_http_server(*app->slots[1]);
    ASSERT_TRUE(app->slots[1]->http.handle);
    const auto before = read_file(rig.settings_dir() / "profiles.json");
    EXPECT_EQ(remove_selected_scale(*app), std::optional<std::string>(std::string(kStopBeforeRemoveText)));
    // The stop may end at once or leave the worker stopping; removal is tried again only in the
    // second case, and profiles.json stays unchanged either way.
    stop_http_server(*app->slots[1], AfterStop::StayOff);
    if (app->slots[1]->http.stopping) {
        EXPECT_EQ(remove_selected_scale(*app), std::optional<std::string>(std::string(kStopBeforeRemoveText)));
    }
    EXPECT_EQ(app->slots.size(), 2u);
    EXPECT_EQ(read_file(rig.settings_dir() / "profiles.json"), before);
    // Frames let the stop finish; with no handle and no stop pending, removal is allowed.
    ASSERT_TRUE(rig.frames_until(*app, [&] { return !app->slots[1]->http.stopping && !app->slots[1]->http.handle; }));
    EXPECT_EQ(remove_selected_scale(*app), std::nullopt);
}

// Leading and trailing blanks, the tab included, are cut before the name is stored, drafted and
// written. 'bir' then clashes with scale 1's 'Bir' ignoring case, so the second rename is refused
// with profiles.json unchanged.
TEST(FleetManagement, RenameTrimsAndRefusesDuplicates) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    auto app = rig.make_fleet();
    select_scale(*app, 1);
    app->name_draft = "  Giriş kantarı \t";
    EXPECT_EQ(rename_selected_scale(*app), std::nullopt);
    EXPECT_EQ(app->catalog.profiles[1].name, "Giriş kantarı");
    EXPECT_EQ(app->name_draft, "Giriş kantarı");
    EXPECT_EQ(read_catalog_file(rig.settings_dir() / "profiles.json")->profiles[1].name, "Giriş kantarı");

    const auto before = read_file(rig.settings_dir() / "profiles.json");
    app->name_draft = "bir";
    auto refused = rename_selected_scale(*app);
    ASSERT_TRUE(refused);
    EXPECT_EQ(app->catalog.profiles[1].name, "Giriş kantarı") << "nothing changed";
    EXPECT_EQ(app->name_draft, "bir") << "the typed text stays";
    EXPECT_EQ(read_file(rig.settings_dir() / "profiles.json"), before);
}

TEST(FleetManagement, NamesTypedForSeveralScalesWaitAndSaveInOneGo) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}, {3, "Üç"}}, 4});
    auto app = rig.make_fleet();

    // Changing the selection parks the draft in pending_names under the left scale's id and loads
    // the new scale's pending name, or its stored one when none is parked.
    select_scale(*app, 1);
    app->name_draft = "İki yeni";
    select_scale(*app, 2);
    EXPECT_EQ(app->pending_names.at(2), "İki yeni");
    EXPECT_EQ(app->name_draft, "Üç");
    app->name_draft = " Üç yeni ";
    select_scale(*app, 1);
    EXPECT_EQ(app->name_draft, "İki yeni") << "the typed name comes back, not the stored one";
    EXPECT_EQ(app->pending_names.at(3), " Üç yeni ") << "kept exactly as typed";

    // Typing the stored name back forgets the pending entry.
    select_scale(*app, 0);
    EXPECT_TRUE(scale_has_unsaved_changes(*app, 1));
    EXPECT_TRUE(scale_has_unsaved_changes(*app, 2));
    EXPECT_FALSE(scale_has_unsaved_changes(*app, 0));
    // ' Bir ' trims to the stored 'Bir', so scale 1 counts as unchanged.
    app->name_draft = " Bir ";
    EXPECT_FALSE(scale_has_unsaved_changes(*app, 0)) << "blanks around do not count";

    // Committing stores every pending name trimmed, so ' Üç yeni ' lands as 'Üç yeni', and empties
    // the map.
    EXPECT_TRUE(commit_pending_names(*app));
    EXPECT_TRUE(app->pending_names.empty());
    EXPECT_EQ(read_catalog_file(rig.settings_dir() / "profiles.json"),
              (ScaleCatalog{{{1, "Bir"}, {2, "İki yeni"}, {3, "Üç yeni"}}, 4}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(scale_has_unsaved_changes(*app, i));
}

// Drafts are saved scale by scale: scale 1 to config.json and scale 3 to scales/3.json, while
// scale 2's port 0 is refused; the result is false and scale 2's draft still differs from its
// saved settings.
TEST(FleetManagement, CommitSavesEveryChangedDraftAndReportsAFailure) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}, {3, "Üç"}}, 4});
    for (std::uint64_t id = 2; id <= 3; ++id) {
        Config c;
        // Ports 8081 and 8082 for scales 2 and 3, apart from scale 1's.
        c.http_port = static_cast<std::uint16_t>(8079 + id);
        rig.write_config(id, c);
    }
    auto app = rig.make_fleet();
    app->slots[0]->draft.baud_rate = 19200;
    app->slots[1]->draft.http_port = 0;  // refused by the checks
    app->slots[2]->draft.baud_rate = 4800;
    EXPECT_FALSE(commit_pending_names(*app));
    EXPECT_EQ(load_config(rig.settings_dir() / "config.json").config.baud_rate, 19200u);
    EXPECT_EQ(load_config(rig.settings_dir() / "scales" / "3.json").config.baud_rate, 4800u)
        << "scales after a failure are still tried";
    EXPECT_NE(app->slots[1]->draft, app->slots[1]->saved);
}

// Id 1 maps to config.json in the settings folder; any other id, even 5 which no slot has, maps to
// scales/<id>.json.
TEST(FleetManagement, SettingsPathFollowsScaleOne) {
    FleetRig rig;
    auto app = rig.make_fleet();
    EXPECT_EQ(scale_settings_path(app->slots, 1), rig.settings_dir() / "config.json");
    EXPECT_EQ(scale_settings_path(app->slots, 5), rig.settings_dir() / "scales" / "5.json");
    EXPECT_EQ(first_profile_name(app->catalog.profiles), "Kantar 1");
}

}  // namespace
}  // namespace kantar::testing
