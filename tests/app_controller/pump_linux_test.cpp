// The per-frame pump on a scale with a pty: a serial worker that ends on its
// own beside the worker's own reconnects, and the panic guard.
#include "controller_rig.hpp"
#include "pty_pair.hpp"

namespace kantar::testing {
namespace {

using E = WorkerEvent;

// Queues a cell straight into the mailbox channel (the slot table would fold
// same-kind events into one).
void queue_mailbox_events(ScaleSlot& slot, int count) {
    for (int i = 0; i < count; ++i) {
        auto cell = std::make_shared<MailboxCell>();
        cell->content = stamp_now(WorkerEvent{E::SerialConnected{999, 1}});
        ASSERT_TRUE(slot.mailbox.poster.sender.try_send(std::move(cell)));
    }
}

class ThrowingClock final : public ClockSource {
public:
    MonoInstant now() const override {
        if (armed.exchange(false)) throw std::runtime_error("saat bozuk");
        return MonoClock::now();
    }
    mutable std::atomic<bool> armed{false};
};

TEST_F(PumpTest, ASerialWorkerThatEndsByItselfIsRetriedApartFromItsOwnReconnects) {
    PtyPair pty;
    Config c = serial_config(pty.slave_path(), free_loopback_port());
    auto slot = make_slot(2, c);

    // A worker thread that crashes without being asked to stop.
    slot->serial.generation = 1;
    slot->serial.wanted = true;
    slot->serial.running = slot->saved;
    slot->apply.serial_pending = true;
    auto thread = WorkerThread::spawn("seri", [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(thread);
    slot->serial.handle = WorkerHandle{make_stop_flag(), std::move(*thread)};
    ASSERT_TRUE(wait_until([&] { return slot->serial.handle->is_finished(); }));
    poll_worker_events(*slot);
    const std::string message = "Seri bağlantı beklenmedik şekilde durdu: seri iş parçacığı çöktü: boom. Ayrıntılar: " +
                                crash_log_path().string();
    EXPECT_EQ(slot->serial.status, message);
    EXPECT_EQ(apply_feedback_text(slot->apply), "Kaydedildi, seri bağlantıya uygulanamadı: " + message);
    EXPECT_FALSE(slot->serial.handle);
    EXPECT_FALSE(slot->serial.running);
    EXPECT_TRUE(has_message(*slot, message));
    ASSERT_TRUE(slot->serial.retry_at);
    EXPECT_EQ(slot->serial.retry_attempts, 1);

    // The retry comes after 1 s of the controller's clock, not before.
    clock->advance(800ms);
    pump_for(*slot, 50ms);
    EXPECT_FALSE(slot->serial.handle);
    clock->advance(200ms);
    poll_worker_events(*slot);
    ASSERT_TRUE(slot->serial.handle);
    EXPECT_EQ(slot->serial.generation, 2u);
    ASSERT_TRUE(pump_until(*slot, [&] { return slot->serial.status.starts_with("Bağlı"); })) << slot->serial.status;

    // Unplugged: the worker reconnects on its own every retry_interval_ms, as
    // often as it takes; the controller schedules nothing and keeps the generation.
    pty.close_master();
    ASSERT_TRUE(pump_until(
        *slot, [&] { return count_messages(*slot, "Yeniden bağlanacak: ") >= 3; }, 20s))
        << slot->serial.status;
    EXPECT_TRUE(slot->serial.handle);
    EXPECT_EQ(slot->serial.generation, 2u);
    EXPECT_FALSE(slot->serial.retry_at);
    EXPECT_EQ(slot->serial.retry_attempts, 1) << "only the earlier crash counted";
    EXPECT_FALSE(has_message(*slot, "art arda başarısız oldu"));
}

TEST_F(PumpTest, APanicStopsOnlyThisScale) {
    PtyPair pty;
    auto throwing = std::make_shared<ThrowingClock>();
    auto o = options();
    o.clock = throwing;
    ASSERT_TRUE(save_config(scale_config_path(2), serial_config(pty.slave_path(), free_loopback_port())));
    auto slot = adopt(std::make_unique<ScaleSlot>(2, true, scale_config_path(2), o));
    auto other = make_slot(3, serial_config("", free_loopback_port()));
    start_serial_worker(*slot);
    ASSERT_TRUE(pump_until(*slot, [&] { return slot->serial.status.starts_with("Bağlı"); }));

    throwing->armed = true;
    EXPECT_FALSE(poll_worker_events(*slot));
    const std::string text =
        "Bu kantarın kontrolü durduruldu: saat bozuk. Diğer kantarlar çalışmaya devam eder. Günlüğü inceleyip "
        "uygulamayı yeniden açın.";
    EXPECT_EQ(slot->fatal_error, text);
    EXPECT_TRUE(slot->serial.stopping);
    EXPECT_FALSE(slot->serial.wanted);
    EXPECT_TRUE(has_message(*slot, text));
    EXPECT_EQ(slot->events.front().level, LogLevel::Error);

    // Only the background poll runs now: the stop completes, events stay queued.
    queue_mailbox_events(*slot, 3);
    ASSERT_TRUE(pump_until(*slot, [&] { return !slot->serial.stopping; }));
    EXPECT_EQ(slot->serial.status, "Kapalı");
    EXPECT_EQ(slot->mailbox.receiver.receiver.size(), 3u);
    start_serial_worker(*slot);
    EXPECT_FALSE(slot->serial.handle) << "no worker starts after a fatal error";
    EXPECT_FALSE(save_and_apply(*slot, true));

    start_http_server(*other);
    ASSERT_TRUE(pump_until(*other, [&] { return other->bound_http_port.has_value(); })) << other->http.status;
}

}  // namespace
}  // namespace kantar::testing
