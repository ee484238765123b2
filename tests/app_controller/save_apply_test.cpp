// Save and apply: refusals, checks, the file and its backup, the reservation
// entry made at once, and restarts of exactly the workers whose settings
// changed, with every feedback text.
#include <future>

#include "controller_rig.hpp"
#include "http/listener.hpp"
#include "http_test_support.hpp"
#include "pty_pair.hpp"

namespace kantar::testing {
namespace {

// The tests expect kApplied once every needed restart is done, or at once when none is needed.
// They expect kApplying right after a save that restarts a running worker, and kLater when a
// changed connection is closed or the save was made without apply.
constexpr std::string_view kApplied = "Ayarlar kaydedildi ve uygulandı.";
constexpr std::string_view kApplying = "Ayarlar kaydedildi; bağlantılar uygulanıyor…";
constexpr std::string_view kLater = "Ayarlar kaydedildi; kapalı bağlantılar açıldığında uygulanacak.";

// Fixture helpers: status predicates, a scale with both workers running, and a reader for written
// settings files.
class SaveApplyTest : public ControllerTest {
protected:
    // A serial status with this prefix is taken as "connected", and an HTTP status with the next
    // prefix as "listening".
    bool connected(const ScaleSlot& s) const { return s.serial.status.starts_with("Bağlı: "); }
    bool listening(const ScaleSlot& s) const { return s.http.status.starts_with("Çalışıyor: "); }

    // Scale 1 (saved through the default path) with both workers up.
    std::unique_ptr<ScaleSlot> running_scale(PtyPair& pty) {
        // The pty's slave path is the serial port and a free loopback port is the HTTP port, so
        // both workers really open and bind.
        auto slot = make_slot(1, serial_config(pty.slave_path(), free_loopback_port()));
        start_http_server(*slot);
        start_serial_worker(*slot);
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that
        // returns a value. On a timeout the slot is still returned and the test goes on failing.
        EXPECT_TRUE(pump_until(*slot, [&] { return connected(*slot) && listening(*slot); }))
            << slot->serial.status << " / " << slot->http.status;
        return slot;
    }

    // On a parse failure it records the failure and returns a default Config, so the caller's
    // comparison fails instead of dereferencing an empty result.
    Config file_config(const std::filesystem::path& p) {
        auto c = parse_config(read_file(p));
        EXPECT_TRUE(c) << p;
        return c ? *c : Config{};
    }
};

// stale_after_ms needs no restart. The save writes the file and its backup, updates the shared
// stale_after value in place, and leaves both generations and stopping flags untouched, so the
// feedback is kApplied at once.
TEST_F(SaveApplyTest, AStaleTimeChangeRestartsNothing) {
    PtyPair pty;
    auto slot = running_scale(pty);
    publish({slot.get()});
    const auto serial_gen = slot->serial.generation;
    const auto http_gen = slot->http.generation;
    const Config before = slot->saved;
    slot->draft.stale_after_ms = 1234;
    ASSERT_TRUE(save_and_apply(*slot, true));
    EXPECT_EQ(apply_feedback_text(slot->apply), kApplied);
    // This is the value the running server reads. The status request below shows the server
    // reporting 1234 without having been restarted.
    EXPECT_EQ(slot->stale_after->load(), 1234u);
    // The running server judges freshness with it from its next request.
    const auto answer = exchange(*slot->bound_http_port, "GET /api/status HTTP/1.0\r\n\r\n");
    EXPECT_NE(answer.bytes.find("\"stale_after_ms\":1234,"), std::string::npos) << answer.bytes;
    EXPECT_EQ(slot->serial.generation, serial_gen);
    EXPECT_EQ(slot->http.generation, http_gen);
    EXPECT_FALSE(slot->serial.stopping);
    EXPECT_FALSE(slot->http.stopping);
    EXPECT_EQ(slot->saved, slot->draft);
    ASSERT_TRUE(slot->apply.last_save);
    EXPECT_EQ(slot->apply.last_save->draft, slot->draft);
    ASSERT_TRUE(slot->apply.last_save->outcome);
    // On success the outcome holds the path written. The refusal tests expect it to hold the error
    // text instead.
    EXPECT_EQ(*slot->apply.last_save->outcome, config_file_path());
    EXPECT_EQ(messages(*slot).back(), "Ayarlar kaydedildi: " + config_file_path().string());

    // The file holds the new record, its backup the one before.
    EXPECT_EQ(file_config(config_file_path()).stale_after_ms, 1234u);
    // The backup equals the settings saved before this call, not the new ones.
    EXPECT_EQ(file_config(backup_path(config_file_path())), before);

    // The new ports count as taken at once.
    const auto entries = table_entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), (Reservation{1, slot->saved}));
}

// Only the server restarts: the serial generation is unchanged and the serial worker stays
// connected.
TEST_F(SaveApplyTest, AnHttpPortChangeRestartsOnlyTheServer) {
    PtyPair pty;
    auto slot = running_scale(pty);
    const auto serial_gen = slot->serial.generation;
    const std::uint16_t new_port = free_loopback_port();
    slot->draft.http_port = new_port;
    ASSERT_TRUE(save_and_apply(*slot, true));
    EXPECT_EQ(apply_feedback_text(slot->apply), kApplying);
    // While the restart runs, the server's status shows the applying text and http_pending is set.
    // A second save_and_apply returns false until the pending restart completes.
    EXPECT_EQ(slot->http.status, "Uygulanıyor…");
    EXPECT_TRUE(slot->apply.http_pending);
    EXPECT_FALSE(save_and_apply(*slot, true)) << "a second save waits for the apply";
    // The success text waits until the new server is bound to new_port and http.running carries
    // it.
    ASSERT_TRUE(pump_until(*slot, [&] { return apply_feedback_text(slot->apply) == kApplied; })) << slot->http.status;
    EXPECT_EQ(slot->bound_http_port, new_port);
    EXPECT_EQ(slot->serial.generation, serial_gen);
    EXPECT_TRUE(connected(*slot));
    EXPECT_EQ(slot->http.running->http_port, new_port);
}

TEST_F(SaveApplyTest, ASerialFieldChangeRestartsOnlyTheSerialWorker) {
    PtyPair pty;
    auto slot = running_scale(pty);
    const auto http_gen = slot->http.generation;
    // baud_rate is a serial field, so only the serial worker restarts, and the HTTP generation is
    // the same afterwards.
    slot->draft.baud_rate = 19200;
    ASSERT_TRUE(save_and_apply(*slot, true));
    EXPECT_EQ(apply_feedback_text(slot->apply), kApplying);
    EXPECT_EQ(slot->serial.status, "Uygulanıyor…");
    ASSERT_TRUE(pump_until(*slot, [&] { return apply_feedback_text(slot->apply) == kApplied; })) << slot->serial.status;
    EXPECT_TRUE(connected(*slot));
    EXPECT_EQ(slot->serial.running->baud_rate, 19200u);
    EXPECT_EQ(slot->http.generation, http_gen);
}

TEST_F(SaveApplyTest, BothChangedSucceedAfterTheSecondCompletes) {
    PtyPair pty;
    auto slot = running_scale(pty);
    slot->draft.baud_rate = 4800;
    slot->draft.http_port = free_loopback_port();
    ASSERT_TRUE(save_and_apply(*slot, true));
    EXPECT_TRUE(slot->apply.serial_pending);
    EXPECT_TRUE(slot->apply.http_pending);
    // early_success is set if the success text shows while either pending flag is still set. Every
    // poll before success must show the applying text, never a failure text.
    bool early_success = false;
    ASSERT_TRUE(pump_until(*slot,
                           [&] {
                               const bool done = apply_feedback_text(slot->apply) == kApplied;
                               if (done && (slot->apply.serial_pending || slot->apply.http_pending))
                                   early_success = true;
                               if (!done) {
                                   EXPECT_EQ(apply_feedback_text(slot->apply), kApplying);
                               }
                               return done;
                           }))
        << slot->serial.status << " / " << slot->http.status;
    EXPECT_FALSE(early_success) << "the success text came before both were applied";
    EXPECT_FALSE(slot->apply.serial_pending);
    EXPECT_FALSE(slot->apply.http_pending);
}

TEST_F(SaveApplyTest, FeedbackWithClosedConnectionsAndWithoutApply) {
    PtyPair pty;
    // Only the serial worker runs here; the server was never started.
    auto slot = make_slot(2, serial_config(pty.slave_path(), free_loopback_port()));
    start_serial_worker(*slot);
    ASSERT_TRUE(pump_until(*slot, [&] { return connected(*slot); }));
    slot->draft.stale_after_ms = 2000;
    ASSERT_TRUE(save_and_apply(*slot, true));
    // A stale-time change gives kLater because the server is off, even though the serial worker is
    // connected.
    EXPECT_EQ(apply_feedback_text(slot->apply), kLater);

    const auto gen = slot->serial.generation;
    slot->draft.baud_rate = 2400;
    // Saved without apply: the new baud rate goes into saved and into scale 2's file, but the
    // connected serial worker keeps its generation, and the feedback is still kLater.
    ASSERT_TRUE(save_and_apply(*slot, false));
    EXPECT_EQ(apply_feedback_text(slot->apply), kLater);
    EXPECT_EQ(slot->serial.generation, gen) << "without apply nothing restarts";
    EXPECT_EQ(slot->saved.baud_rate, 2400u);
    EXPECT_EQ(file_config(scale_config_path(2)).baud_rate, 2400u);
}

TEST_F(SaveApplyTest, RefusalsAndFailedChecks) {
    // Scale 3 holds /dev/ttyS1 and 18301 in the table. Scale 2's file content is kept to show that
    // no failed check writes it.
    auto other = make_slot(3, serial_config("/dev/ttyS1", 18301));
    auto slot = make_slot(2, serial_config("/dev/ttyS2", 18302));
    publish({other.get(), slot.get()});
    const std::string file_before = read_file(scale_config_path(2));

    // Refused while a worker stops: nothing at all changes.
    slot->http.stopping = true;
    slot->draft.stale_after_ms = 999;
    const std::size_t entries = slot->events.size();
    EXPECT_FALSE(save_and_apply(*slot, true));
    EXPECT_FALSE(slot->apply.last_save);
    EXPECT_EQ(slot->events.size(), entries);
    slot->http.stopping = false;

    // Drafts for the cases: automatic start with an empty port name, the same with a name of
    // blanks, scale 3's HTTP port, and a host containing a space.
    Config no_port = slot->saved;
    no_port.auto_start_serial = true;
    no_port.port_name = "";
    Config spaces = no_port;
    spaces.port_name = "   ";
    Config conflict = slot->saved;
    conflict.http_port = 18301;
    Config bad_http = slot->saved;
    bad_http.http_host = "a b";
    // The expected text for the bad host is whatever validate_http_settings returns, so this case
    // follows that check's wording.
    const auto bad_http_text = validate_http_settings(bad_http);
    ASSERT_TRUE(bad_http_text);
    struct Case {
        const char* what;
        Config draft;
        std::optional<std::string> error;
    } cases[] = {
        {"automatic start without a port", no_port, "Otomatik seri bağlantı için COM portu seçin."},
        {"HTTP port of another scale", conflict,
         "18301 HTTP portu başka bir kantara atanmış (kimlik: 3); farklı bir port seçin."},
        {"invalid host", bad_http, *bad_http_text},
        {"a port of blanks passes", spaces, std::nullopt},
    };
    for (const auto& c : cases) {
        // The phase is set to Applied before each case, so a failed check is seen resetting it to
        // Idle.
        slot->apply.phase = ApplyPhase::Applied;  // a previous save's
        slot->draft = c.draft;
        const bool ok = save_and_apply(*slot, true);
        // last_save records the draft whether the save passes or fails.
        ASSERT_TRUE(slot->apply.last_save) << c.what;
        EXPECT_EQ(slot->apply.last_save->draft, c.draft) << c.what;
        if (c.error) {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(slot->apply.phase, ApplyPhase::Idle) << c.what;
            EXPECT_EQ(slot->apply.last_save->outcome, std::unexpected(*c.error)) << c.what;
            EXPECT_EQ(messages(*slot).back(), *c.error) << c.what;
            // A failed check also logs at error level, leaves the file byte for byte as before,
            // and leaves saved unequal to the draft.
            EXPECT_EQ(slot->events.front().level, LogLevel::Error) << c.what;
            EXPECT_EQ(read_file(scale_config_path(2)), file_before) << c.what << ": nothing written";
            EXPECT_NE(slot->saved, c.draft) << c.what;
        } else {
            // Only an empty port name counts as missing, so a name of blanks passes and is saved
            // as typed.
            EXPECT_TRUE(ok) << c.what;
            EXPECT_EQ(slot->saved, c.draft) << c.what;
        }
    }
}

// The device check sees through names: a symlink in the sandboxed home to scale 3's pty slave is
// refused under the link's name, with scale 3's id, and saved keeps its old port name.
TEST_F(SaveApplyTest, AnotherNameOfAReservedDeviceIsRefused) {
    PtyPair pty;
    auto other = make_slot(3, serial_config(pty.slave_path(), 18311));
    auto slot = make_slot(2, serial_config("", 18312));
    publish({other.get(), slot.get()});
    const auto link = home.root() / "ttyUSB0";
    std::filesystem::create_symlink(pty.slave_path(), link);
    slot->draft.port_name = link.string();
    EXPECT_FALSE(save_and_apply(*slot, true));
    const std::string conflict = link.string() + " COM portu başka bir kantara atanmış (kimlik: 3).";
    ASSERT_TRUE(slot->apply.last_save);
    EXPECT_EQ(slot->apply.last_save->outcome, std::unexpected(conflict));
    EXPECT_EQ(messages(*slot).back(), conflict);
    EXPECT_NE(slot->saved.port_name, link.string());
}

// A serial path that does not exist puts the apply into Retrying with the reconnect text. A fully
// taken HTTP range then gives the HTTP failure text ending in the server's status.
TEST_F(SaveApplyTest, FailedRestartsGiveTheirFeedback) {
    PtyPair pty;
    auto slot = running_scale(pty);

    // A serial port that cannot be opened, with automatic reconnects.
    slot->draft.port_name = home.root().string() + "/yok-boyle-port";
    ASSERT_TRUE(save_and_apply(*slot, true));
    ASSERT_TRUE(pump_until(*slot, [&] {
        return apply_feedback_text(slot->apply).starts_with("Kaydedildi; seri port açılamadı");
    })) << apply_feedback_text(slot->apply);
    EXPECT_TRUE(apply_feedback_text(slot->apply).starts_with("Kaydedildi; seri port açılamadı, yeniden deneniyor: "));
    EXPECT_TRUE(apply_failed(slot->apply));
    EXPECT_TRUE((slot->apply.phase == ApplyPhase::Retrying));

    // An HTTP port range that is fully taken.
    PortBlock taken(kHttpPortCandidates);
    slot->draft.http_port = taken.first();
    ASSERT_TRUE(save_and_apply(*slot, true));
    ASSERT_TRUE(pump_until(
        *slot, [&] { return apply_feedback_text(slot->apply).starts_with("Kaydedildi, HTTP"); }, 30s))
        << slot->http.status;
    EXPECT_EQ(apply_feedback_text(slot->apply), "Kaydedildi, HTTP bağlantısına uygulanamadı: " + slot->http.status);
    EXPECT_TRUE(apply_failed(slot->apply));
}

// The restart of an apply that its start refuses (a port another scale took
// meanwhile) ends the apply with its failure text and lets go of the old
// settings; it is not retried.
TEST_F(SaveApplyTest, AnHttpRestartRefusedAtStartEndsTheApply) {
    // The serial port is never opened here; only the server starts.
    auto slot = make_slot(2, serial_config("/dev/ttyS92", free_loopback_port()));
    start_http_server(*slot);
    ASSERT_TRUE(pump_until(*slot, [&] { return listening(*slot); })) << slot->http.status;
    const std::uint16_t new_port = free_loopback_port();
    slot->draft.http_port = new_port;
    ASSERT_TRUE(save_and_apply(*slot, true));
    ASSERT_TRUE(slot->apply.http_pending);

    // Another scale takes the new port while the old server stops.
    auto other = make_slot(40, serial_config("/dev/ttyS8", new_port));
    // Scale 40 claims new_port after the save passed its conflict check but before the old server
    // finished stopping, so the restart's own start check refuses it.
    publish({slot.get(), other.get()});
    const std::string refusal =
        fmt::format("{} HTTP portu başka bir kantara atanmış (kimlik: 40); farklı bir port seçin.", new_port);
    // Once stopping clears, the refusal is final: the status is the refusal text, there is no
    // handle, http_pending and http.running are cleared, and no retry is scheduled.
    ASSERT_TRUE(pump_until(*slot, [&] { return !slot->http.stopping; }));

    EXPECT_EQ(slot->http.status, refusal);
    EXPECT_FALSE(slot->http.handle);
    EXPECT_FALSE(slot->apply.http_pending);
    EXPECT_TRUE(apply_failed(slot->apply));
    EXPECT_EQ(apply_feedback_text(slot->apply), "Kaydedildi, HTTP sunucusuna uygulanamadı: " + refusal);
    EXPECT_FALSE(slot->http.running) << "the old settings are no longer in force";
    EXPECT_FALSE(slot->http.retry_at);

    // A later save finds no server to restart and says so.
    publish({slot.get()});
    slot->draft.http_port = free_loopback_port();
    ASSERT_TRUE(save_and_apply(*slot, true));
    EXPECT_EQ(apply_feedback_text(slot->apply), kLater);
    EXPECT_FALSE(slot->http.stopping);
}

}  // namespace
}  // namespace kantar::testing
