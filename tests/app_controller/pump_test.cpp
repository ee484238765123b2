// The per-frame pump: its per-call limits, workers that end on their own and
// the worker's own reconnects, tasks that hang past their limit, the panic
// guard, and the file-log warnings under a lasting write failure.
#include <future>

#include "app/controller/logs.hpp"
#include "controller_rig.hpp"

namespace kantar::testing {
namespace {

using E = WorkerEvent;

// Queues a cell straight into the mailbox channel (the slot table would fold
// same-kind events into one).
void queue_mailbox_events(ScaleSlot& slot, int count) {
    // Each event goes in as its own mailbox cell, so count cells means count events the pump must
    // handle.
    for (int i = 0; i < count; ++i) {
        auto cell = std::make_shared<MailboxCell>();
        cell->content = stamp_now(WorkerEvent{E::SerialConnected{999, 1}});
        ASSERT_TRUE(slot.mailbox.poster.sender.try_send(std::move(cell)));
    }
}

// Queues count SerialData events, stamped with generation 0, on the serial data channel.
void queue_serial_data(ScaleSlot& slot, int count) {
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(send_serial_data(slot.serial_data.sender, WorkerEvent{E::SerialData{"p", "x", "78", 0}}));
}

// One poll handles at most 64 mailbox cells and 500 serial lines. It returns true when it hit a
// limit, asking for the next frame at once.
TEST_F(PumpTest, PerCallLimitsAskForTheNextFrameAtOnce) {
    auto slot = make_slot(2, Config{});
    queue_mailbox_events(*slot, 63);
    // 63 is one below the mailbox limit: all are handled and no extra frame is asked for.
    EXPECT_FALSE(poll_worker_events(*slot));
    queue_mailbox_events(*slot, 64);
    // Exactly 64 reaches the limit, so it returns true even though the queue is now empty.
    EXPECT_TRUE(poll_worker_events(*slot));
    EXPECT_EQ(slot->mailbox.receiver.receiver.size(), 0u) << "all 64 were handled";

    queue_serial_data(*slot, 499);
    EXPECT_FALSE(poll_worker_events(*slot));
    EXPECT_EQ(slot->serial_lines.size(), 499u);
    // Of the 501 queued, 500 are taken (499 + 500 = 999), leaving one for the next poll.
    queue_serial_data(*slot, 501);
    EXPECT_TRUE(poll_worker_events(*slot));
    EXPECT_EQ(slot->serial_lines.size(), 999u);
    EXPECT_FALSE(poll_worker_events(*slot));
    EXPECT_EQ(slot->serial_lines.size(), 1000u);
}

// Serial data the channel dropped is reported at once the first time. After that, reports come at
// most every 10 s, each with the number dropped since the previous report.
TEST_F(PumpTest, DroppedSerialDataIsReportedAtOnceThenEveryTenSeconds) {
    auto slot = make_slot(2, Config{});
    const std::string tail =
        " seri kayıt ekrana alınamadı (pencere tepsideyken veya arayüz yetişemediğinde olur). Tartım "
        "değeri, HTTP yanıtı ve log dosyaları etkilenmedi.";
    // dropped is a running total; each report shows the difference from the total last reported.
    slot->serial_data.receiver.dropped->store(7);
    poll_worker_events(*slot);
    EXPECT_EQ(messages(*slot).back(), "7" + tail) << "the first at once";
    const std::size_t entries = slot->events.size();
    poll_worker_events(*slot);
    EXPECT_EQ(slot->events.size(), entries) << "nothing new, nothing logged";

    // A flood that goes on: no line until 10 s have passed, then one with the sum.
    for (std::uint64_t dropped : {10u, 25u, 40u}) {
        slot->serial_data.receiver.dropped->store(dropped);
        clock->advance(3s);
        poll_worker_events(*slot);
        EXPECT_EQ(slot->events.size(), entries) << dropped;
    }
    // At 10 s the report shows 40 − 7 = 33, as a Warning.
    clock->advance(1s);
    poll_worker_events(*slot);
    EXPECT_EQ(slot->events.size(), entries + 1);
    EXPECT_EQ(messages(*slot).back(), "33" + tail);
    EXPECT_EQ(slot->events.front().level, LogLevel::Warning);
    // The next report, 10 s later, shows 41 − 40 = 1.
    slot->serial_data.receiver.dropped->store(41);
    clock->advance(9s);
    poll_worker_events(*slot);
    EXPECT_EQ(slot->events.size(), entries + 1);
    clock->advance(1s);
    poll_worker_events(*slot);
    EXPECT_EQ(messages(*slot).back(), "1" + tail);
}

// An HTTP thread that returns without a result is reported as an unexpected stop. It fails the
// pending apply, clears the bound port and the running config, and schedules a retry with the
// generation left at 1.
TEST_F(PumpTest, AnHttpServerThatEndsByItselfIsReportedAndRetried) {
    auto slot = make_slot(2, serial_config("", free_loopback_port()));
    slot->http.generation = 1;
    slot->http.wanted = true;
    slot->http.running = slot->saved;
    slot->bound_http_port = slot->saved.http_port;
    slot->apply.http_pending = true;
    // An empty body, so the thread ends at once without sending anything.
    auto thread = WorkerThread::spawn("http", [] {});
    ASSERT_TRUE(thread);
    slot->http.handle = WorkerHandle{make_stop_flag(), std::move(*thread)};
    ASSERT_TRUE(wait_until([&] { return slot->http.handle->is_finished(); }));
    // The poll finds the handle finished with no stop asked for and treats it as an unexpected
    // end.
    poll_worker_events(*slot);
    // The template's own period follows the reason's.
    const std::string message =
        "HTTP sunucusu beklenmedik şekilde durdu: İşlem sonuç üretmeden kapandı.. Ayrıntılar: " +
        crash_log_path().string();
    EXPECT_EQ(slot->http.status, message);
    EXPECT_EQ(apply_feedback_text(slot->apply), "Kaydedildi, HTTP bağlantısına uygulanamadı: " + message);
    EXPECT_TRUE(apply_failed(slot->apply));
    EXPECT_FALSE(slot->http.handle);
    EXPECT_FALSE(slot->bound_http_port);
    EXPECT_FALSE(slot->http.running);
    EXPECT_TRUE(slot->http.retry_at);
    EXPECT_EQ(slot->http.generation, 1u);
}

// For each worker kind, a stop lasting over 3 s logs one warning no matter how much longer it
// hangs. The status becomes "Kapalı" once the thread ends.
TEST_F(PumpTest, ASlowStopIsReportedOnceAfterThreeSeconds) {
    for (bool serial : {true, false}) {
        auto slot = make_slot(2, serial_config("", free_loopback_port()));
        std::promise<void> release;
        auto released = release.get_future().share();
        // The thread blocks until release is set, so the stop cannot finish.
        auto thread = WorkerThread::spawn(serial ? "seri" : "http", [released] { released.wait(); });
        ASSERT_TRUE(thread);
        (serial ? slot->serial.handle : slot->http.handle) = WorkerHandle{make_stop_flag(), std::move(*thread)};
        const std::string warning =
            serial ? "Seri sürücü henüz durmadı. Arayüz çalışır; COM portu serbest bırakılana kadar korunur ve yeni "
                     "bağlantı başlatılmaz."
                   : "HTTP işlemi henüz durmadı. Arayüz çalışır; port serbest bırakılana kadar korunur ve yeni sunucu "
                     "başlatılmaz.";
        if (serial) {
            stop_serial_worker(*slot, AfterStop::StayOff);
        } else {
            stop_http_server(*slot, AfterStop::StayOff);
        }
        // 2.9 s is below the 3 s threshold; the next 100 ms reaches it.
        clock->advance(2900ms);
        pump_for(*slot, 30ms);
        EXPECT_EQ(count_messages(*slot, warning), 0u);
        clock->advance(100ms);
        pump_for(*slot, 30ms);
        // 30 s more still gives only the one warning for this stop.
        clock->advance(30s);
        pump_for(*slot, 30ms);
        EXPECT_EQ(count_messages(*slot, warning), 1u) << "once per stop";
        release.set_value();
        ASSERT_TRUE(pump_until(*slot, [&] { return !(serial ? slot->serial.stopping : slot->http.stopping); }));
        EXPECT_EQ(serial ? slot->serial.status : slot->http.status, "Kapalı");
    }
}

// A COM scan that hangs past 5 s is reported once. While its thread runs, com_scan_running stays
// set. When its late result arrives, the result is discarded and the list left empty.
TEST_F(PumpTest, AHungComScanIsReportedOnceAndItsLateResultDiscarded) {
    std::promise<void> release;
    auto released = release.get_future().share();
    auto o = options();
    // The scan body waits for release, then sends a one-port list that must be ignored.
    o.com_scan_body = [released](Sender<PortListResult> tx) {
        released.wait();
        (void)tx.try_send(PortListResult(std::vector<PortListEntry>{{"/dev/ttyS0", {}}}));
    };
    ScaleSlot slot(1, true, scale_config_path(1), o);
    // A list set beforehand, which ends up empty after the late result instead of holding
    // /dev/ttyS0.
    slot.fleet->port_list = {"/dev/ttyUSB0"};
    const std::string timed_out =
        "COM taraması süre sınırını aştı. Sürücü yanıtı beklenirken yeni tarama başlatılmayacak.";
    // 4.9 s is below the 5 s limit; the next 100 ms reaches it.
    clock->advance(4900ms);
    pump_for(slot, 30ms);
    EXPECT_FALSE(has_message(slot, timed_out));
    clock->advance(100ms);
    pump_for(slot, 30ms);
    EXPECT_EQ(count_messages(slot, timed_out), 1u);
    clock->advance(60s);
    pump_for(slot, 30ms);
    EXPECT_EQ(count_messages(slot, timed_out), 1u) << "reported once";
    start_com_scan(slot);  // the fleet's next periodic scan
    EXPECT_TRUE(slot.com_scan_running);
    release.set_value();
    ASSERT_TRUE(pump_until(slot, [&] { return !slot.com_scan_task; }));
    EXPECT_FALSE(slot.com_scan_running);
    EXPECT_TRUE(slot.fleet->port_list.empty()) << "the late list is not used";
    EXPECT_EQ(messages(slot).back(), "Portlar listelenemedi: İşlem süre sınırını aştı; geç gelen sonuç kullanılmadı.");
}

// Bodies that wait until the test lets them go, then send `result`.
template <class R>
std::function<void(Sender<R>)> held_body(std::shared_future<void> released, R result) {
    // Captures by value, because the body runs on a worker thread and may outlive the caller's
    // locals.
    return [released, result](Sender<R> tx) {
        released.wait();
        (void)tx.try_send(result);
    };
}

// Network scans and exports time out after 5 s of the controller's clock. The scan logs one
// warning and the export sets its own time-out state. Both tasks stay until their threads end, and
// their late results are thrown away.
TEST_F(PumpTest, HungNetworkScansAndExportsTimeOutOnTheControllersClock) {
    const NetScanResult found{Ipv4Address{10, 1, 2, 3}, {NetworkAddress{"eth0", {10, 1, 2, 3}}}};
    const std::string scan_timed_out = "Ağ adresi taraması süre sınırını aştı; arayüz çalışmaya devam ediyor.";
    const std::string export_timed_out =
        "Dışa aktarma süre sınırını aştı. Disk işlemi bitene kadar yeniden başlatılamaz; dosya daha sonra "
        "oluşabilir.";
    const std::string late = "İşlem süre sınırını aştı; geç gelen sonuç kullanılmadı.";

    std::promise<void> release;
    auto released = release.get_future().share();
    auto slot = make_slot(2, Config{});
    slot->options.net_scan_body = held_body(released, found);
    start_net_scan(*slot);
    ASSERT_TRUE(slot->net_scan_task);
    // The export body blocks on the same release, so both tasks hang together.
    start_log_export(*slot, kEventsExportPrefix, {"a"}, [released](ExportRequest) -> ExportResult {
        released.wait();
        return std::filesystem::path("/tmp/geç.txt");
    });
    ASSERT_TRUE(slot->export_task);
    const std::size_t entries = slot->events.size();

    // Only the background jobs are polled; 4.9 s is still below the 5 s limit.
    clock->advance(4900ms);
    poll_background_jobs(*slot);
    EXPECT_EQ(slot->events.size(), entries) << "not yet";
    EXPECT_FALSE(slot->export_state);
    clock->advance(100ms);
    poll_background_jobs(*slot);
    // The export's time-out goes to export_state, not to the log.
    EXPECT_EQ(messages(*slot).back(), scan_timed_out);
    EXPECT_EQ(slot->events.front().level, LogLevel::Warning);
    EXPECT_EQ(slot->export_state, ExportResult(std::unexpect, export_timed_out));
    clock->advance(30s);
    poll_background_jobs(*slot);
    EXPECT_EQ(count_messages(*slot, scan_timed_out), 1u) << "reported once";
    // The task stays while its thread is blocked; the time-out does not remove it.
    EXPECT_TRUE(slot->net_scan_task) << "kept until its thread ends";
    EXPECT_TRUE(slot->export_task);

    // The late results are thrown away: the scan's with a warning line.
    release.set_value();
    ASSERT_TRUE(wait_until([&] {
        poll_background_jobs(*slot);
        return !slot->net_scan_task && !slot->export_task;
    }));
    EXPECT_EQ(messages(*slot).back(), late);
    EXPECT_EQ(slot->events.front().level, LogLevel::Warning);
    // The late scan result set neither the primary address nor the address list.
    EXPECT_FALSE(slot->fleet->primary_ipv4);
    EXPECT_TRUE(slot->fleet->network_addresses.empty());
    EXPECT_EQ(slot->export_state, ExportResult(std::unexpect, late));

    // A scan that ends without a result gives its error line; one that answers
    // in time replaces the addresses and logs nothing.
    slot->options.net_scan_body = [](Sender<NetScanResult>) {};
    start_net_scan(*slot);
    ASSERT_TRUE(wait_until([&] {
        poll_background_jobs(*slot);
        return !slot->net_scan_task;
    }));
    EXPECT_EQ(messages(*slot).back(), "İşlem sonuç üretmeden kapandı.");
    EXPECT_EQ(slot->events.front().level, LogLevel::Warning);
    const std::size_t before_good = slot->events.size();
    // A body that answers at once replaces the addresses and logs nothing.
    slot->options.net_scan_body = [found](Sender<NetScanResult> tx) { (void)tx.try_send(found); };
    start_net_scan(*slot);
    ASSERT_TRUE(wait_until([&] {
        poll_background_jobs(*slot);
        return !slot->net_scan_task;
    }));
    EXPECT_EQ(slot->events.size(), before_good);
    EXPECT_EQ(slot->fleet->primary_ipv4, found.primary);
    EXPECT_EQ(slot->fleet->network_addresses, found.addresses);
}

// A probe that times out after the server restarted (generation 3 to 5) leaves the new server's
// outcome alone. With the same server, the time-out becomes the outcome, and the late result
// replaces it with the "late" text.
TEST_F(PumpTest, AProbeTimedOutBeforeARestartLeavesTheNewServersOutcome) {
    std::promise<void> release;
    auto released = release.get_future().share();
    auto o = options();
    o.http_probe_body = [released](HttpProbeContext ctx) {
        released.wait();
        (void)ctx.result.try_send(ProbeOutcome{true, "geç"});
    };
    auto slot = adopt(std::make_unique<ScaleSlot>(2, true, scale_config_path(2), o));
    slot->http.running = slot->saved;
    slot->bound_http_port = 18555;
    slot->http.generation = 3;
    start_http_probe(*slot);
    ASSERT_TRUE(slot->probe_task);
    // A second start while one probe runs does nothing.
    start_http_probe(*slot);    // one at a time
    // Generation 5 and an outcome set by hand stand for a restarted server that already has its
    // own result.
    slot->http.generation = 5;  // the server was restarted meanwhile
    slot->probe_outcome = ProbeOutcome{true, "yeni sunucu"};
    clock->advance(5s);
    poll_worker_events(*slot);
    EXPECT_EQ(slot->probe_outcome->text, "yeni sunucu");
    release.set_value();
    ASSERT_TRUE(pump_until(*slot, [&] { return !slot->probe_task; }));
    EXPECT_EQ(slot->probe_outcome->text, "yeni sunucu");

    // With the same server, the time-out is shown as the outcome.
    std::promise<void> release2;
    auto released2 = release2.get_future().share();
    slot->options.http_probe_body = [released2](HttpProbeContext ctx) {
        released2.wait();
        (void)ctx.result.try_send(ProbeOutcome{true, "geç"});
    };
    start_http_probe(*slot);
    // Starting a probe clears the previous outcome.
    EXPECT_FALSE(slot->probe_outcome) << "cleared at the start";
    clock->advance(5s);
    poll_worker_events(*slot);
    ASSERT_TRUE(slot->probe_outcome);
    EXPECT_EQ(slot->probe_outcome->text, "Bağlantı testi süre sınırını aştı; işlem bitene kadar yeniden başlatılamaz.");
    release2.set_value();
    ASSERT_TRUE(pump_until(*slot, [&] { return !slot->probe_task; }));
    EXPECT_EQ(slot->probe_outcome->text, "İşlem süre sınırını aştı; geç gelen sonuç kullanılmadı.");
}

// A probe of a real, started server succeeds and reports a weight of "0".
TEST_F(PumpTest, TheSelfTestOfARealServer) {
    auto slot = make_slot(2, serial_config("", free_loopback_port()));
    start_http_server(*slot);
    ASSERT_TRUE(pump_until(*slot, [&] { return slot->bound_http_port.has_value(); })) << slot->http.status;
    start_http_probe(*slot);
    ASSERT_TRUE(slot->probe_task);
    ASSERT_TRUE(pump_until(*slot, [&] { return slot->probe_outcome.has_value(); }));
    EXPECT_FALSE(slot->probe_task);
    EXPECT_TRUE(slot->probe_outcome->success) << slot->probe_outcome->text;
    // serial_config("") gives no serial port, so no weight has been read.
    EXPECT_EQ(slot->probe_outcome->text, "Yerel test başarılı: 0") << "no serial port: no fresh weight";
}

// A clock that throws once when armed: a panic inside the pump.

TEST_F(PumpTest, ALastingEventsFileFailureIsSummarisedEveryTenSeconds) {
    // A folder where today's events file should be: every write fails.
    const auto logs = scale_log_dir(2);
    // A directory under the events file's name makes every write to today's file fail.
    std::filesystem::create_directories(logs / ("olaylar-" + format_date(local_now().date()) + ".log"));
    auto slot = make_slot(2, Config{});

    const std::string lost = "Disk yetişemedi; ";
    const std::string cannot = "Log dosyasına yazılamıyor: ";
    // The window's pace, ten frames per second, for 35 s of the clock. Each
    // frame comes once the logger thread has failed every line logged so far,
    // however slowly it runs beside the test.
    std::vector<MonoInstant> lost_at, cannot_at;
    // 350 frames of 100 ms cover 35 s, so each warning can appear at most 4 times (at 0, 10, 20
    // and 30 s).
    for (int frame = 0; frame < 350; ++frame) {
        // Waits until the logger thread has failed every line logged so far, so the warnings do
        // not depend on that thread's speed.
        ASSERT_TRUE(wait_until([&] { return file_log_lost_lines(slot->file_log) >= slot->events.size(); }))
            << "frame " << frame << ": " << file_log_lost_lines(slot->file_log) << " of " << slot->events.size();
        poll_worker_events(*slot);
        // Records the clock time of each new warning, to check the 10 s spacing below.
        if (count_messages(*slot, lost) > lost_at.size()) lost_at.push_back(slot->now());
        if (count_messages(*slot, cannot) > cannot_at.size()) cannot_at.push_back(slot->now());
        clock->advance(100ms);
    }
    ASSERT_GE(lost_at.size(), 2u) << "the loss goes on and is reported again";
    EXPECT_LE(lost_at.size(), 4u);
    for (std::size_t i = 1; i < lost_at.size(); ++i) EXPECT_GE(lost_at[i] - lost_at[i - 1], 10s);
    ASSERT_GE(cannot_at.size(), 1u);
    EXPECT_LE(cannot_at.size(), 4u);
    for (std::size_t i = 1; i < cannot_at.size(); ++i) EXPECT_GE(cannot_at[i] - cannot_at[i - 1], 10s);
    // One entry from before the loop plus the warnings: the failing writes log nothing else.
    EXPECT_EQ(slot->events.size(), 1 + lost_at.size() + cannot_at.size()) << "nothing else was logged";

    // The logger that lost lines says so on the error output when the slot goes.
    ::testing::internal::CaptureStderr();
    // Destroying the slot ends its logger, which writes a line starting "Kantar 2: " to stderr.
    slot.reset();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("Kantar 2: ")) << err;
    EXPECT_TRUE(err.ends_with("\n")) << err;
}

}  // namespace
}  // namespace kantar::testing
