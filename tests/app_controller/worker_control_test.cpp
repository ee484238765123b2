// Starting and stopping workers: generations, refused starts, COM and HTTP
// conflicts with a second scale through the shared table, a stop during a
// start, held HTTP ports, and joins against a deadline.
#include <future>

#include "controller_rig.hpp"

namespace kantar::testing {
namespace {

// A listening server is matched by the "Çalışıyor: " prefix, because the rest holds the URL and
// possibly a fallback note.
bool is_listening(const ScaleSlot& slot) { return slot.http.status.starts_with("Çalışıyor: "); }

TEST_F(WorkerControlTest, RefusedStartsAndTheirGenerations) {
    struct Case {
        const char* what;
        Config config;
        std::string status;
        std::uint64_t generation;
    };
    // A name of blanks only counts as no port. Nine data bits are rejected, and the expected text
    // comes from validate_serial_settings itself.
    Config blank = serial_config("   ");
    Config invalid = serial_config("/dev/ttyS3");
    invalid.data_bits = 9;
    const auto invalid_text = validate_serial_settings(invalid);
    ASSERT_TRUE(invalid_text);
    // Both refusals move the generation to 1, unlike a port conflict, which leaves it at 0.
    const Case cases[] = {
        {"only blanks", blank, "Listeden bir COM portu seçin.", 1},
        {"invalid data bits", invalid, *invalid_text, 1},
    };
    for (const auto& c : cases) {
        auto slot = make_slot(2, Config{});
        // The saved settings are swapped in and serial_pending is raised, as after a save; a
        // refused start must clear the pending flag and mark the apply as failed.
        slot->saved = c.config;
        slot->apply.serial_pending = true;
        start_serial_worker(*slot);
        EXPECT_EQ(slot->serial.generation, c.generation) << c.what;
        EXPECT_EQ(slot->serial.status, c.status) << c.what;
        EXPECT_FALSE(slot->serial.handle) << c.what;
        EXPECT_FALSE(slot->serial.running) << c.what;
        // A settings refusal schedules no retry, since a retry would meet the same settings.
        EXPECT_FALSE(slot->serial.retry_at) << c.what << ": no retry";
        EXPECT_EQ(messages(*slot).back(), c.status) << c.what;
        EXPECT_EQ(slot->events.front().level, LogLevel::Error) << c.what;
        EXPECT_TRUE(apply_failed(slot->apply)) << c.what;
        // The apply feedback puts "saved, but not applied to the serial link" before the refusal
        // text.
        EXPECT_EQ(apply_feedback_text(slot->apply), "Kaydedildi, seri bağlantıya uygulanamadı: " + c.status) << c.what;
        EXPECT_FALSE(slot->apply.serial_pending) << c.what;
    }

    // Invalid HTTP settings at a start: the generation moves, no retry, the apply fails.
    {
        auto slot = make_slot(2, Config{});
        // A host containing a space fails validate_http_settings, and the server start is refused
        // with that text.
        slot->saved.http_host = "a b";
        const auto text = validate_http_settings(slot->saved);
        ASSERT_TRUE(text);
        slot->apply.http_pending = true;
        start_http_server(*slot);
        EXPECT_EQ(slot->http.generation, 1u);
        EXPECT_EQ(slot->http.status, *text);
        EXPECT_FALSE(slot->http.running);
        EXPECT_FALSE(slot->http.handle);
        EXPECT_FALSE(slot->http.retry_at);
        EXPECT_TRUE(apply_failed(slot->apply));
        EXPECT_FALSE(slot->apply.http_pending);
        EXPECT_EQ(apply_feedback_text(slot->apply), "Kaydedildi, HTTP sunucusuna uygulanamadı: " + *text);
        EXPECT_EQ(messages(*slot).back(), *text);
    }

    auto slot = make_slot(2, Config{});
    // With fatal_error set, both starts do nothing at all: generations stay 0 and the status stays
    // "Kapalı".
    slot->fatal_error = "durduruldu";
    start_serial_worker(*slot);
    start_http_server(*slot);
    EXPECT_EQ(slot->serial.generation, 0u);
    EXPECT_EQ(slot->http.generation, 0u);
    EXPECT_EQ(slot->serial.status, "Kapalı");
}

TEST_F(WorkerControlTest, HttpServerListensAndHoldsItsPortUntilStopped) {
    const std::uint16_t port = free_loopback_port();
    // An empty port name leaves only the HTTP side in use.
    auto slot = make_slot(2, serial_config("", port));
    start_http_server(*slot);
    EXPECT_EQ(slot->http.status, "Başlatılıyor…");
    EXPECT_EQ(slot->http.generation, 1u);
    ASSERT_TRUE(pump_until(*slot, [&] { return is_listening(*slot); })) << slot->http.status;
    EXPECT_EQ(slot->http.status, fmt::format("Çalışıyor: http://127.0.0.1:{}/", port));
    EXPECT_EQ(slot->bound_http_port, port);

    // On stop, the bound port moves to held_http_port and the old generation 1 is kept in
    // stopping_http_generation while the generation becomes 2.
    stop_http_server(*slot, AfterStop::StayOff);
    EXPECT_EQ(slot->http.status, "Kapatılıyor…");
    EXPECT_EQ(slot->held_http_port, port);
    EXPECT_FALSE(slot->bound_http_port);
    EXPECT_EQ(slot->stopping_http_generation, 1u);
    EXPECT_EQ(slot->http.generation, 2u);
    publish({slot.get()});
    // The held port remains a table entry of its own while the old server is still ending.
    EXPECT_EQ(table_entries().size(), 3u) << "saved, running and the held port";
    ASSERT_TRUE(pump_until(*slot, [&] { return !slot->http.stopping; }));
    // Once the stop is pumped to its end, the held port is released.
    EXPECT_FALSE(slot->held_http_port);
    EXPECT_FALSE(slot->http.running);
    EXPECT_EQ(slot->http.status, "Kapalı");
    EXPECT_EQ(messages(*slot).back(), "HTTP sunucusu kapatıldı.");
}

TEST_F(WorkerControlTest, HttpFallbackIsReportedAndReserved) {
    // The saved port is occupied from outside, so the server must bind another one.
    PortBlock taken(1);
    auto slot = make_slot(2, serial_config("", taken.first()));
    start_http_server(*slot);
    // The wait also ends on any status other than "Başlatılıyor…", so a failed start shows its
    // status text instead of timing out.
    ASSERT_TRUE(pump_until(*slot, [&] { return is_listening(*slot) || slot->http.status != "Başlatılıyor…"; }))
        << slot->http.status;
    ASSERT_TRUE(slot->bound_http_port);
    const std::uint16_t bound = *slot->bound_http_port;
    EXPECT_NE(bound, taken.first());
    // For example, with 5000 taken and 5003 bound the status ends "(seçilen 5000 dolu; 5003
    // kullanılıyor)".
    EXPECT_EQ(slot->http.status, fmt::format("Çalışıyor: http://127.0.0.1:{}/ (seçilen {} dolu; {} kullanılıyor)",
                                             bound, taken.first(), bound));
    publish({slot.get()});
    const auto entries = table_entries();
    ASSERT_EQ(entries.size(), 3u);
    // The third entry carries the port actually bound, not the saved one.
    EXPECT_EQ(entries[2].settings.http_port, bound);
}

// Spawns a named thread and pairs it with a fresh stop flag that the body never reads, so the
// worker ignores stops unless its body watches the flag.
WorkerHandle handle_running(std::function<void()> body) {
    auto thread = WorkerThread::spawn("test-isci", std::move(body));
    EXPECT_TRUE(thread);
    return WorkerHandle{make_stop_flag(), std::move(*thread)};
}

TEST(JoinWorker, FinishedCrashedAndLeftBehind) {
    OffsetClock clock;
    // A worker that ends when asked.
    {
        WorkerHandle h;
        h.stop = make_stop_flag();
        auto stop = h.stop;
        // Nothing else raises the flag, so this body ends only if the join signals the stop;
        // nullopt means a clean join.
        auto t = WorkerThread::spawn("test-isci", [stop] {
            while (!stop->load()) std::this_thread::sleep_for(1ms);
        });
        ASSERT_TRUE(t);
        h.thread = std::move(*t);
        EXPECT_EQ(join_worker_with_deadline(std::move(h), "seri", clock.now() + 5s, clock), std::nullopt);
    }
    // A worker that panicked.
    {
        auto h = handle_running([] { throw std::runtime_error("boom"); });
        ASSERT_TRUE(wait_until([&] { return h.is_finished(); }));
        // A thrown exception is reported as Crashed, with its what() text after the thread's role,
        // and the thread is joined.
        JoinResult r = try_join_worker(h, "seri");
        EXPECT_EQ(r.state, JoinResult::State::Crashed);
        EXPECT_EQ(r.crash_text, "seri iş parçacığı çöktü: boom");
        EXPECT_FALSE(h.thread.joinable());
    }
    // A worker that ignores the stop: the deadline, already past, answers at once.
    {
        std::promise<void> release;
        auto released = release.get_future().share();
        auto h = handle_running([released] { released.wait(); });
        // An unfinished thread yields NotFinished and stays joinable in the handle.
        EXPECT_EQ(try_join_worker(h, "").state, JoinResult::State::NotFinished);
        EXPECT_TRUE(h.thread.joinable()) << "an unfinished join leaves the handle";
        const auto started = MonoClock::now();
        // With the deadline already past, the timeout text returns at once, in under a second, and
        // the blocked thread is left running until its release.
        EXPECT_EQ(join_worker_with_deadline(std::move(h), "seri", clock.now() - 1s, clock),
                  "İş parçacığı kapanış süresinde durmadı; cihaz veya işletim sistemi çağrısı bekleniyor.");
        EXPECT_LT(MonoClock::now() - started, 1s);
        release.set_value();  // the detached thread ends on its own
    }
    // The same on a clock that stands still: the span runs out on real time.
    {
        ManualClock frozen;
        std::promise<void> release;
        auto released = release.get_future().share();
        auto h = handle_running([released] { released.wait(); });
        const auto started = MonoClock::now();
        // The frozen clock never advances, yet the join still returns after at least 100ms, so the
        // span is also measured on real time.
        EXPECT_EQ(join_worker_with_deadline(std::move(h), "seri", frozen.now() + 100ms, frozen),
                  "İş parçacığı kapanış süresinde durmadı; cihaz veya işletim sistemi çağrısı bekleniyor.");
        EXPECT_GE(MonoClock::now() - started, 100ms);
        release.set_value();
    }
    // A panic whose payload is no text.
    {
        auto h = handle_running([] { throw 42; });
        ASSERT_TRUE(wait_until([&] { return h.is_finished(); }));
        // A payload that is not an exception gives "ayrıntı alınamadı" as the detail.
        EXPECT_EQ(try_join_worker(h, "http").crash_text, "http iş parçacığı çöktü: ayrıntı alınamadı");
    }
    // An unnamed thread's crash text.
    {
        auto h = handle_running([] { throw std::runtime_error("x"); });
        ASSERT_TRUE(wait_until([&] { return h.is_finished(); }));
        // An empty role becomes "adsız", and a crash is reported through the deadline path as
        // well.
        EXPECT_EQ(join_worker_with_deadline(std::move(h), "", clock.now() - 1s, clock), "adsız iş parçacığı çöktü: x");
    }
}

}  // namespace
}  // namespace kantar::testing
