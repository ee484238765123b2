// Building a slot where Linux has its own facility: start at login through
// the desktop entry file; destroying a slot whose workers run on a pty.
#include "controller_rig.hpp"
#include "pty_pair.hpp"
#include "shell/autostart.hpp"

namespace kantar::testing {
namespace {

// Of the three slots built here, only scale 1 outside the test profile rewrites the entry.
TEST_F(ConstructionTest, AutostartIsSyncedAndReadForScaleOneOnly) {
    const auto entry = autostart_file_path();
    ASSERT_TRUE(entry);
    std::filesystem::create_directories(entry->parent_path());
    // An entry pointing to another program location, so rewriting it shows up as a changed file
    // and a notice.
    const std::string stale =
        "[Desktop Entry]\nType=Application\nName=PAVRON Kantar\nExec=\"/eski/yer/kantar\" --tray\n";
    write_file(*entry, stale);

    {
        // Scale 2 leaves the entry alone, reports autostart as off and starts neither scan.
        ScaleSlot other(2, false, scale_config_path(2), options());
        EXPECT_EQ(read_file(*entry), stale) << "scale 2 must not touch the entry";
        ASSERT_TRUE(other.fleet->autostart_state);
        EXPECT_FALSE(*other.fleet->autostart_state);
        EXPECT_FALSE(other.com_scan_task);
        EXPECT_FALSE(other.net_scan_task);
        EXPECT_FALSE(other.com_scan_running);
    }
    {
        ScaleSlot test_profile(1, true, scale_config_path(1), options());
        EXPECT_EQ(read_file(*entry), stale) << "the test profile must not touch the entry";
        EXPECT_FALSE(*test_profile.fleet->autostart_state);
    }
    // This slot rewrites the entry to the current location, reports autostart as on and logs the
    // update right after the opening line.
    ScaleSlot first(1, false, scale_config_path(1), options());
    EXPECT_NE(read_file(*entry), stale);
    ASSERT_TRUE(first.fleet->autostart_state);
    EXPECT_TRUE(*first.fleet->autostart_state);
    const auto list = messages(first);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0], "Program açıldı (v1.3.6).");
    EXPECT_EQ(list[1], "Windows başlangıç kaydı programın yeni konumuna güncellendi.");
}

// Destroying a slot with a serial worker on a pty and a listening HTTP server must join both
// workers quickly and release the port.
TEST_F(ConstructionTest, DestroyingASlotStopsItsWorkersAndFreesThePort) {
    PtyPair pty;
    const std::uint16_t port = free_loopback_port();
    auto slot = make_slot(2, serial_config(pty.slave_path(), port));
    start_serial_worker(*slot);
    start_http_server(*slot);
    // Waits until the serial worker reports being connected and the HTTP port is bound, so both
    // threads really run before the slot is destroyed.
    ASSERT_TRUE(pump_until(
        *slot, [&] { return slot->serial.status.starts_with("Bağlı") && slot->bound_http_port.has_value(); }))
        << slot->serial.status << " / " << slot->http.status;
    const auto started = std::chrono::steady_clock::now();
    // Resetting the pointer runs the slot's destructor, which must finish within the timed limit.
    slot.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "0.5 s for the joins, 0.5 s for the logger";
    // Binding the same port again shows the server's socket was closed.
    EXPECT_TRUE(listen_tcp(IpEndpoint::v4(127, 0, 0, 1, port))) << "the HTTP port is free again";
}

}  // namespace
}  // namespace kantar::testing
