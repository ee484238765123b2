// Starting and stopping the serial worker of a scale on a pty: connect, read
// and stop, COM and HTTP conflicts with a second scale, a stop during a start
// and a restart while idle.

#include "controller_rig.hpp"
#include "pty_pair.hpp"

namespace kantar::testing {
namespace {

// The connected status is matched by its "Bağlı: " prefix only, since the worker appends the
// device path; the full text is compared separately where the path is known.
bool is_connected(const ScaleSlot& slot) { return slot.serial.status.starts_with("Bağlı: "); }

TEST_F(WorkerControlTest, SerialWorkerConnectsReadsAndStops) {
    PtyPair pty;
    auto slot = make_slot(2, serial_config(pty.slave_path(), free_loopback_port()));
    // A start sets generation, status, wanted and running at once, before any worker event is
    // pumped; the connection itself only shows up later through the pumped events.
    start_serial_worker(*slot);
    EXPECT_EQ(slot->serial.generation, 1u);
    EXPECT_EQ(slot->serial.status, "Bağlanıyor…");
    EXPECT_TRUE(slot->serial.wanted);
    ASSERT_TRUE(slot->serial.running);
    // The connected status arrives as a worker event, so the slot is pumped until it appears; the
    // status is printed if it never does.
    ASSERT_TRUE(pump_until(*slot, [&] { return is_connected(*slot); })) << slot->serial.status;
    EXPECT_EQ(slot->serial.status, "Bağlı: " + pty.slave_path());
    // The event log carries the attempt number "(deneme 1)", while the status line shows only the
    // path.
    EXPECT_EQ(messages(*slot).back(), "Bağlı: " + pty.slave_path() + " (deneme 1)");

    // Bytes written on the master end reach the worker as if they came from the indicator on the
    // cable.
    ASSERT_TRUE(pty.write_all(telegram(1234)));
    // The measurement is copied under try_lock, so a lock held elsewhere yields nullopt and a
    // failed assertion instead of a blocked wait.
    const auto record = [&] {
        auto guard = slot->measurement->try_lock();
        return guard ? std::optional<MeasurementState>(**guard) : std::nullopt;
    };
    // Waiting on packet_count keeps the measurement lock out of the polling loop; the record is
    // read only once the first packet has been counted.
    ASSERT_TRUE(pump_until(*slot, [&] { return slot->packet_count == 1; }));
    const auto read = record();
    ASSERT_TRUE(read);
    // A telegram for 1234 is stored as the signed, zero-padded text "+001234".
    EXPECT_EQ(read->value, "+001234");
    EXPECT_EQ(read->valid_packets, 1u);
    EXPECT_FALSE(slot->serial_lines.empty());

    // A second start while the worker runs leaves everything as it was, including generation 1.
    start_serial_worker(*slot);  // already running: nothing
    EXPECT_EQ(slot->serial.generation, 1u);

    // The stop moves the generation from 1 to 2 at once and clears port_open immediately, while
    // the thread is still ending; the status stays "Kapatılıyor…" until the end is polled.
    stop_serial_worker(*slot, AfterStop::StayOff);
    EXPECT_EQ(slot->serial.generation, 2u);
    EXPECT_EQ(slot->serial.status, "Kapatılıyor…");
    EXPECT_TRUE(slot->serial.stopping);
    EXPECT_FALSE(slot->serial.wanted);
    EXPECT_FALSE(slot->port_open->load());
    // Only once the worker's end has been polled do stopping, handle and running clear and the
    // status become "Kapalı".
    ASSERT_TRUE(pump_until(*slot, [&] { return !slot->serial.stopping; }));
    EXPECT_EQ(slot->serial.status, "Kapalı");
    EXPECT_FALSE(slot->serial.handle);
    EXPECT_FALSE(slot->serial.running);
    EXPECT_EQ(messages(*slot).back(), "Seri bağlantı kapatıldı.");
}

TEST_F(WorkerControlTest, ComAndHttpConflictsWithASecondScale) {
    PtyPair pty;
    const std::uint16_t port_a = free_loopback_port();
    // Both scales name the same pty, while b's HTTP port is one above a's, so at first only the
    // COM port collides.
    auto a = make_slot(1, serial_config(pty.slave_path(), port_a));
    auto b = make_slot(2, serial_config(pty.slave_path(), static_cast<std::uint16_t>(port_a + 1)));
    // Publishing fills the shared reservation table that the conflict checks read.
    publish({a.get(), b.get()});

    // b is refused before any worker exists: status and log name a's id 1, the generation stays 0
    // and no handle is made.
    start_serial_worker(*b);
    const std::string com_conflict = pty.slave_path() + " COM portu başka bir kantara atanmış (kimlik: 1).";
    EXPECT_EQ(b->serial.status, com_conflict);
    EXPECT_EQ(b->serial.generation, 0u) << "a conflict leaves the generation";
    EXPECT_EQ(messages(*b).back(), com_conflict);
    EXPECT_FALSE(b->serial.handle);

    // Trimmed on both sides; on Linux the letter case counts (device paths differ).
    b->saved.port_name = "  " + pty.slave_path() + " ";
    // The comparison ignores surrounding blanks, but the message repeats the name as saved, hence
    // the two spaces before "COM".
    EXPECT_EQ(check_port_conflicts(*b, b->saved),
              "  " + pty.slave_path() + "  COM portu başka bir kantara atanmış (kimlik: 1).");
    b->saved.port_name = "/DEV/PTS/0";
    // On Linux a path in other letter case is another device, so no conflict is found.
    EXPECT_EQ(check_port_conflicts(*b, b->saved), std::nullopt);

    // Another name of the same device (a by-id link, say) is the same port.
    const auto link = home.root() / "usb-FTDI_FT232R-if00-port0";
    // A link to the pty resolves to the same device, so a different name still collides.
    std::filesystem::create_symlink(pty.slave_path(), link);
    b->saved.port_name = link.string();
    start_serial_worker(*b);
    EXPECT_EQ(b->serial.status, link.string() + " COM portu başka bir kantara atanmış (kimlik: 1).");
    EXPECT_FALSE(b->serial.handle);
    // The check holds with the link on either side: a holds the link, b the plain path.
    a->saved.port_name = link.string();
    b->saved.port_name = pty.slave_path();
    publish({a.get(), b.get()});
    EXPECT_EQ(check_port_conflicts(*b, b->saved), com_conflict) << "both ways round";
    PtyPair other;
    // A second pty is a different device and conflicts with nothing.
    b->saved.port_name = other.slave_path();
    EXPECT_EQ(check_port_conflicts(*b, b->saved), std::nullopt);
    b->saved.port_name = "/DEV/PTS/0";
    a->saved.port_name = pty.slave_path();
    publish({a.get(), b.get()});
    // same_com_port compares names exactly here: "/dev/ttyS0" and "/dev/ttys0" differ.
    EXPECT_TRUE(same_com_port("/dev/ttyS0", "/dev/ttyS0"));
    EXPECT_FALSE(same_com_port("/dev/ttyS0", "/dev/ttys0"));

    // The same HTTP port refuses serial and HTTP starts alike.
    b->saved.http_port = port_a;
    const std::string http_conflict =
        fmt::format("{} HTTP portu başka bir kantara atanmış (kimlik: 1); farklı bir port seçin.", port_a);
    start_serial_worker(*b);
    EXPECT_EQ(b->serial.status, http_conflict);
    start_http_server(*b);
    EXPECT_EQ(b->http.status, http_conflict);
    // A refused HTTP start keeps generation 0, creates no handle and schedules no retry.
    EXPECT_EQ(b->http.generation, 0u);
    EXPECT_FALSE(b->http.handle);
    EXPECT_FALSE(b->http.retry_at);
    // Each refused start logs the text once, so two refusals leave two copies.
    EXPECT_EQ(count_messages(*b, http_conflict), 2u);

    // A scale is never in conflict with its own entries.
    publish({a.get()});
    start_serial_worker(*a);
    EXPECT_EQ(a->serial.status, "Bağlanıyor…");
}

TEST_F(WorkerControlTest, AStopDuringTheStartDropsTheOldWorkersEvents) {
    PtyPair pty;
    auto slot = make_slot(2, serial_config(pty.slave_path(), free_loopback_port()));
    start_serial_worker(*slot);
    // The stop comes before any event is pumped, so the generation is already 2 when the first
    // worker's connected event arrives.
    stop_serial_worker(*slot, AfterStop::StayOff);  // before the connected event is seen
    EXPECT_EQ(slot->serial.generation, 2u);
    bool ever_connected = false;
    // Every pumped frame is checked, so even a brief connected status that is overwritten later
    // would be caught.
    ASSERT_TRUE(pump_until(*slot, [&] {
        ever_connected = ever_connected || is_connected(*slot);
        return !slot->serial.stopping;
    }));
    EXPECT_FALSE(ever_connected);
    EXPECT_EQ(slot->serial.status, "Kapalı");
    // No attempt message reaches the log, so the old worker's events were dropped rather than
    // shown.
    EXPECT_FALSE(has_message(*slot, "(deneme"));
}

TEST_F(WorkerControlTest, AStopWithRestartWhileIdleStartsOnTheNextFrame) {
    PtyPair pty;
    auto slot = make_slot(2, serial_config(pty.slave_path(), free_loopback_port()));
    // A StartAgain stop on a slot that never started leaves no worker to wait for: the status
    // reads "Yeniden bağlanıyor…" and wanted is set.
    stop_serial_worker(*slot, AfterStop::StartAgain);
    EXPECT_EQ(slot->serial.status, "Yeniden bağlanıyor…");
    EXPECT_TRUE(slot->serial.wanted);
    // The next poll performs the start. The stop and the start each move the generation by one,
    // which gives 2.
    poll_worker_events(*slot);
    EXPECT_FALSE(slot->serial.stopping);
    EXPECT_TRUE(slot->serial.handle);
    EXPECT_EQ(slot->serial.generation, 2u);
    ASSERT_TRUE(pump_until(*slot, [&] { return is_connected(*slot); })) << slot->serial.status;
}

}  // namespace
}  // namespace kantar::testing
