// Building a slot: the opening lines in their order, the loader's notice and
// the repair warning, start at login for scale 1 only, the log folder for
// settings files outside the standard place, and the shutdown.
#include <fstream>

#include "controller_rig.hpp"
#include "settings/config.hpp"
#include "shell/autostart.hpp"

namespace kantar::testing {
namespace {

// Joins the text of every file in the slot's log folder whose name starts with "olaylar"; it is
// empty when the slot has no log folder or the folder cannot be read.
std::string events_file_text(const ScaleSlot& slot) {
    std::string all;
    if (!slot.file_log.log_dir) return all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(*slot.file_log.log_dir, ec)) {
        if (e.path().filename().string().starts_with("olaylar")) all += read_file(e.path());
    }
    return all;
}

// The broken main file makes the loader use the backup, and the backup's baud rate of 0 and HTTP
// port of 0 are then repaired to 9600 and 8080.
TEST_F(ConstructionTest, OpeningLinesNoticeAndRepairsInOrder) {
    // A broken file and a backup holding two values out of range.
    Config backup;
    backup.baud_rate = 0;
    backup.http_port = 0;
    auto json = config_to_pretty_json(backup);
    ASSERT_TRUE(json);
    const auto path = scale_config_path(1);
    std::filesystem::create_directories(path.parent_path());
    write_file(backup_path(path), *json);
    write_file(path, "{ bozuk");

    ScaleSlot slot(1, true, path, options());
    const auto list = messages(slot);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], "Program açıldı (v1.3.6).");
    EXPECT_TRUE(list[1].starts_with("Ayar dosyası bozuk (")) << list[1];
    EXPECT_NE(list[1].find("Yedek ayarlar kullanıldı"), std::string::npos) << list[1];
    EXPECT_EQ(list[2],
              "Ayar dosyasındaki geçersiz değerler düzeltildi: baud hızı, TCP portu. Kaydet ve uygula ile "
              "dosyaya yazılır.");
    // events holds the newest entry first: the repair line is a warning, while the loader's notice
    // and the opening line are info.
    EXPECT_EQ(slot.events[0].level, LogLevel::Warning);
    EXPECT_EQ(slot.events[1].level, LogLevel::Info);
    EXPECT_EQ(slot.events[2].level, LogLevel::Info);

    EXPECT_EQ(slot.draft.baud_rate, 9600u);
    EXPECT_EQ(slot.draft.http_port, 8080);
    // Repaired values are applied to both saved and draft, and are written to the file only by a
    // later save.
    EXPECT_EQ(slot.saved, slot.draft);
    EXPECT_TRUE(slot.port_open->load());
    EXPECT_EQ(slot.stale_after->load(), slot.saved.stale_after_ms);
    EXPECT_EQ(slot.serial.status, "Kapalı");
    EXPECT_EQ(slot.http.status, "Kapalı");
    EXPECT_FALSE(slot.serial.handle);
    EXPECT_FALSE(slot.http.handle);

    // Each line also reaches the day's events file with its level name.
    ASSERT_TRUE(eventually([&] {
        const auto text = events_file_text(slot);
        return text.find("Uyarı: Ayar dosyasındaki geçersiz değerler düzeltildi") != std::string::npos;
    })) << events_file_text(slot);
    const auto text = events_file_text(slot);
    const auto opened = text.find("Bilgi: Program açıldı (v1.3.6).");
    const auto notice = text.find("Bilgi: Ayar dosyası bozuk");
    ASSERT_NE(opened, std::string::npos);
    ASSERT_NE(notice, std::string::npos);
    // The opening line must come before the loader's notice in the file, as in the events list.
    EXPECT_LT(opened, notice);
}

TEST_F(ConstructionTest, ScaleOneStartsBothScansAndReportsThePortList) {
    auto o = options();
    o.com_scan_body = [](Sender<PortListResult> tx) {
        // The scan reports "/dev/ttyUSB1" twice; the slot keeps a sorted list without the
        // duplicate, so it reports 2 ports.
        std::vector<PortListEntry> ports{{"/dev/ttyUSB1", {}}, {"/dev/ttyS0", {}}, {"/dev/ttyUSB1", {}}};
        (void)tx.try_send(PortListResult(std::move(ports)));
    };
    o.net_scan_body = [](Sender<NetScanResult> tx) {
        (void)tx.try_send(NetScanResult{Ipv4Address{192, 168, 1, 20}, {{"eth0", {192, 168, 1, 20}}}});
    };
    // Scale 1 starts both scans even under the test profile; only the autostart entry is left
    // alone.
    ScaleSlot slot(1, true, scale_config_path(1), o);
    EXPECT_TRUE(slot.com_scan_running);
    EXPECT_TRUE(slot.com_scan_task);
    EXPECT_TRUE(slot.net_scan_task);
    // Both tasks are cleared once their results have been taken by pumping.
    ASSERT_TRUE(pump_until(slot, [&] { return !slot.com_scan_task && !slot.net_scan_task; }));
    EXPECT_FALSE(slot.com_scan_running);
    EXPECT_EQ(slot.fleet->port_list, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB1"}));
    EXPECT_TRUE(has_message(slot, "2 seri port bulundu."));
    ASSERT_TRUE(slot.fleet->primary_ipv4);
    EXPECT_EQ(*slot.fleet->primary_ipv4, (Ipv4Address{192, 168, 1, 20}));
    EXPECT_EQ(slot.fleet->network_addresses.size(), 1u);
    // Autostart untouched under the test profile.
    ASSERT_TRUE(slot.fleet->autostart_state);
    EXPECT_FALSE(*slot.fleet->autostart_state);
}

// A standard path uses the scale's standard log folder; another path puts "logs" beside the file
// for scale 1 and "<id>/logs" beside it for other scales.
TEST_F(ConstructionTest, LogFolderOfNonStandardSettingsPaths) {
    TempDir elsewhere;
    struct Case {
        std::uint64_t id;
        std::filesystem::path config;
        std::filesystem::path logs;
    } cases[] = {
        {1, scale_config_path(1), scale_log_dir(1)},
        {4, scale_config_path(4), scale_log_dir(4)},
        {1, elsewhere / "a" / "ozel.json", elsewhere / "a" / "logs"},
        {3, elsewhere / "b" / "k.json", elsewhere / "b" / "3" / "logs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slot_log_dir(c.id, c.config), c.logs) << c.config;
        ScaleSlot slot(c.id, true, c.config, options());
        ASSERT_TRUE(slot.file_log.log_dir);
        EXPECT_EQ(*slot.file_log.log_dir, c.logs);
        // For paths outside the standard place, an events file must actually be written in the
        // computed folder.
        if (c.config != scale_config_path(c.id)) {
            EXPECT_TRUE(eventually([&] { return !events_file_text(slot).empty(); })) << c.logs;
        }
    }
}

TEST_F(ConstructionTest, ShutdownRunsOnceAndWritesTheClosingLine) {
    auto slot = make_slot(2, Config{});
    // A rejection window opened 2 s ago with 4 skipped packets, plus 2 overlong lines, are pending
    // when shutdown begins.
    slot->last_rejection = RejectionWindow{"Geçersiz ilk karakter", slot->now() - 2s, 4};
    slot->overlong_lines = 2;
    slot->overlong_skipped = 30;
    // The second argument is the deadline given to the shutdown, here half a second ahead.
    shutdown_workers(*slot, slot->now() + 500ms);
    EXPECT_TRUE(slot->shut_down);
    EXPECT_FALSE(slot->port_open->load());
    const auto list = messages(*slot);
    ASSERT_GE(list.size(), 3u);
    // Pending summaries are flushed before the closing line.
    EXPECT_EQ(list[list.size() - 3], "Son 2 sn içinde aynı nedenle 4 paket daha atlandı: Geçersiz ilk karakter");
    EXPECT_TRUE(list[list.size() - 2].starts_with("2 satır azami paket uzunluğunu (18 bayt) aştı;"))
        << list[list.size() - 2];
    EXPECT_EQ(list.back(), "Program kapatıldı.");
    // A second shutdown and the drop path must not write the closing line again.
    shutdown_workers(*slot, slot->now() + 500ms);
    shutdown_on_drop(*slot);
    EXPECT_EQ(count_messages(*slot, "Program kapatıldı."), 1u);
}

}  // namespace
}  // namespace kantar::testing
