// The dispatch of worker events onto a slot, kind by kind, with events of
// the current and of older generations.
#include "controller_rig.hpp"

namespace kantar::testing {
namespace {

using E = WorkerEvent;

// Wraps one bare event kind in a WorkerEvent stamped with the current time, so each line below can
// build an envelope such as E::SerialConnected{5, 3}.
template <class T>
EventEnvelope env(T kind) {
    return stamp_now(WorkerEvent{std::move(kind)});
}

// The fixture's slot has serial generation 5 and HTTP generation 7. Events carrying those numbers
// are current, and 4 and 6 serve as the older generations that must change nothing.
class DispatchTest : public ControllerTest {
protected:
    void SetUp() override {
        // Slot 2 on /dev/ttyS4 with HTTP port 18123. The port name matches the SerialData events
        // below, and the port matches the requested port in the HttpListening events.
        slot = make_slot(2, serial_config("/dev/ttyS4", 18123));
        // The two generations differ, so an event checked against the wrong kind's generation
        // would show up. An HTTP event at 5, or a serial one at 7, counts as older here.
        slot->serial.generation = 5;
        slot->http.generation = 7;
    }
    std::unique_ptr<ScaleSlot> slot;
};

// Every event kind stamped one generation back (4 serial, 6 HTTP), plus late stop reports of those
// generations, must leave the log, statuses, generations, counters and ports as they were.
TEST_F(DispatchTest, EventsOfOlderGenerationsChangeNothing) {
    // Log size before the stale events; any event that was handled would add an entry.
    const std::size_t entries = slot->events.size();
    const EventEnvelope old_events[] = {
        env(E::SerialConnected{4, 1}),
        env(E::SerialData{"/dev/ttyS4", "\"A\"", "41", 4}),
        env(E::Packet{std::string("+1"), "t", "h", {0x41}, 4}),
        env(E::SerialError{"kopuk", 4, false}),
        env(E::OverlongLine{4, 10}),
        env(E::HttpListening{"127.0.0.1:18123", 6, 18123, 18123}),
        env(E::HttpError{"hata", 6}),
    };
    // Fed to handle_worker_event directly, not through the channel.
    for (const auto& e : old_events) handle_worker_event(*slot, e);
    // Late stop reports of the older workers are checked too, so a stale stop cannot touch the
    // state of the current generation.
    handle_stop_completed(*slot, WorkerKind::Serial, 4);
    handle_stop_completed(*slot, WorkerKind::Http, 6);
    EXPECT_EQ(slot->events.size(), entries);
    EXPECT_EQ(slot->serial.status, "Kapalı");
    EXPECT_EQ(slot->http.status, "Kapalı");
    // Neither the stale SerialError with retry false nor the stale HttpError moves a generation.
    // The current-generation errors in later tests move them to 6 and 8.
    EXPECT_EQ(slot->serial.generation, 5u);
    EXPECT_EQ(slot->http.generation, 7u);
    EXPECT_EQ(slot->packet_count, 0u);
    EXPECT_TRUE(slot->serial_lines.empty());
    EXPECT_EQ(slot->overlong_lines, 0u);
    // Nothing is bound or held. The stale HttpListening of generation 6 is neither the current
    // server nor the one being stopped.
    EXPECT_FALSE(slot->bound_http_port);
    EXPECT_FALSE(slot->held_http_port);
}

// A current connect takes the status from the running config, clears a scheduled retry and
// completes a pending serial apply.
TEST_F(DispatchTest, SerialConnectedSetsTheStatusAndCompletesAnApply) {
    slot->serial.running = slot->saved;
    // The running config names /dev/ttyUSB9 while saved keeps /dev/ttyS4, so the status text shows
    // which of the two the handler reads.
    slot->serial.running->port_name = "/dev/ttyUSB9";
    // A retry scheduled one second ahead, which the connect must cancel.
    slot->serial.retry_at = slot->now() + 1s;
    slot->apply.serial_pending = true;
    // SerialConnected{generation 5, attempt 3}. The attempt number appears in the log line as
    // "(deneme 3)".
    handle_worker_event(*slot, env(E::SerialConnected{5, 3}));
    EXPECT_EQ(slot->serial.status, "Bağlı: /dev/ttyUSB9");
    EXPECT_TRUE(slot->serial.up_since);
    EXPECT_FALSE(slot->serial.retry_at);
    EXPECT_FALSE(slot->apply.serial_pending);
    EXPECT_EQ(apply_feedback_text(slot->apply), "Ayarlar kaydedildi ve uygulandı.");
    EXPECT_EQ(messages(*slot).back(), "Bağlı: /dev/ttyUSB9 (deneme 3)");
    // events.front() is the entry just logged, the same connect line that messages() gives last.
    EXPECT_EQ(slot->events.front().level, LogLevel::Info);

    // After a failed open that the worker retries, a connect turns the feedback to success.
    slot->apply.phase = ApplyPhase::Retrying;
    slot->apply.detail = "yok";
    ASSERT_EQ(apply_feedback_text(slot->apply), "Kaydedildi; seri port açılamadı, yeniden deneniyor: yok");
    // Attempt 4 of the same generation. A later connect still clears the failure and switches the
    // feedback to the success text.
    handle_worker_event(*slot, env(E::SerialConnected{5, 4}));
    EXPECT_FALSE(apply_failed(slot->apply));
    EXPECT_FALSE((slot->apply.phase == ApplyPhase::Retrying));
    EXPECT_EQ(apply_feedback_text(slot->apply), "Ayarlar kaydedildi ve uygulandı.");

    // A pending HTTP apply keeps the success text back.
    slot->apply.phase = ApplyPhase::Applying;
    slot->apply.serial_pending = true;
    slot->apply.http_pending = true;
    handle_worker_event(*slot, env(E::SerialConnected{5, 5}));
    EXPECT_EQ(apply_feedback_text(slot->apply), "Ayarlar kaydedildi; bağlantılar uygulanıyor…");
    // Generation 7 equals slot->http.generation, so this listening report is current and completes
    // the HTTP half.
    handle_worker_event(*slot, env(E::HttpListening{"127.0.0.1:18123", 7, 18123, 18123}));
    EXPECT_EQ(apply_feedback_text(slot->apply), "Ayarlar kaydedildi ve uygulandı.");
}

// The connect turns the feedback to success only while the phase still shows the retry notice. The
// loop runs twice: once the notice is replaced by an HTTP failure, once by a refused save.
TEST_F(DispatchTest, OnlyTheRetryNoticeTurnsToSuccessOnTheConnect) {
    // An HTTP failure or a refused save that replaced the notice stays after the connect.
    for (const bool http_failure : {true, false}) {
        // Labels each pass's failures with its http_failure value, so failures of the two passes
        // can be told apart.
        SCOPED_TRACE(http_failure);
        // The fixture ran SetUp once for the whole test. Calling it again replaces the slot, so
        // each pass starts at generations 5 and 7 with no apply state.
        SetUp();  // a fresh slot
        slot->apply.serial_pending = true;
        // In the refused-save pass, http_pending is false, so no HTTP outcome is awaited.
        slot->apply.http_pending = http_failure;
        // A current serial error with retry true puts the apply into the retry notice, with "yok"
        // as its detail.
        handle_worker_event(*slot, env(E::SerialError{"yok", 5, true}));
        ASSERT_EQ(apply_feedback_text(slot->apply), "Kaydedildi; seri port açılamadı, yeniden deneniyor: yok");
        if (http_failure) {
            // Uses the current HTTP generation, so the error counts and replaces the retry notice
            // with the HTTP failure text.
            handle_worker_event(*slot, env(E::HttpError{"Port kullanımda", slot->http.generation}));
        } else {
            // With data_bits 9, save_and_apply returns false, as the ASSERT requires. The phase
            // left behind is Idle, with a last_save whose outcome is an error.
            slot->draft.data_bits = 9;
            ASSERT_FALSE(save_and_apply(*slot, true));
        }
        // Phase and text before the connect, compared after it to show the connect left them
        // alone.
        const ApplyPhase phase = slot->apply.phase;
        const auto shown = apply_feedback_text(slot->apply);
        handle_worker_event(*slot, env(E::SerialConnected{5, 5}));
        EXPECT_EQ(slot->apply.phase, phase);
        EXPECT_EQ(apply_feedback_text(slot->apply), shown);
        if (http_failure) {
            EXPECT_TRUE(apply_failed(slot->apply));
            EXPECT_EQ(shown, "Kaydedildi, HTTP bağlantısına uygulanamadı: Port kullanımda");
        } else {
            // The page shows the refused save's error, not an apply text.
            EXPECT_EQ(phase, ApplyPhase::Idle);
            ASSERT_TRUE(slot->apply.last_save);
            EXPECT_FALSE(slot->apply.last_save->outcome);
        }
    }
}

// SerialData sent through the serial_data channel keeps the sender's time. The line log holds at
// most 10000 lines, drops the oldest beyond that and counts the drops.
TEST_F(DispatchTest, SerialDataLinesCarryTheSendersTimeAndDropTheOldest) {
    // Through the channel, so the line and the entries take the envelope's time.
    EventEnvelope e = env(E::SerialData{"/dev/ttyS4", "\"A+1\\r\\n\"", "41 2B 31 0D 0A", 5});
    // Five hours back, so a line stamped with the receive time instead of sent_at would show a
    // different clock.
    e.sent_at = to_local(std::chrono::system_clock::now() - std::chrono::hours(5));
    const std::string when = format_clock_ms(e.sent_at);
    // Sent through the channel rather than handed to the dispatcher; poll_worker_events then
    // drains it.
    ASSERT_TRUE(send_serial_data(slot->serial_data.sender, e));
    poll_worker_events(*slot);
    ASSERT_EQ(slot->serial_lines.size(), 1u);
    // The line format: [clock with ms] port | ham: raw text | HEX: hex bytes.
    EXPECT_EQ(slot->serial_lines.back(), "[" + when + "] /dev/ttyS4 | ham: \"A+1\\r\\n\" | HEX: 41 2B 31 0D 0A");
    EXPECT_EQ(slot->last_raw_text, "\"A+1\\r\\n\"");
    EXPECT_EQ(slot->last_raw_hex, "41 2B 31 0D 0A");

    // A rejected packet travels on the same channel. Its log entry takes the envelope's time in
    // the format_clock form, without the milliseconds used for lines.
    EventEnvelope rejected = env(E::Packet{std::unexpected(std::string("ilk karakter")), "t", "74", {0x74}, 5});
    rejected.sent_at = e.sent_at;
    ASSERT_TRUE(send_serial_data(slot->serial_data.sender, rejected));
    poll_worker_events(*slot);
    EXPECT_EQ(slot->events.front().text, "[" + format_clock(e.sent_at) + "] Paket 1 atlandı: ilk karakter");
    // event_time holds the envelope's time only while one event is dispatched. It is empty again
    // once poll_worker_events returns.
    EXPECT_FALSE(slot->event_time) << "cleared after each dispatch";

    // 9999 more lines on top of the first one make exactly 10000, the limit, with nothing dropped
    // yet.
    for (int i = 1; i < 10000; ++i) handle_worker_event(*slot, env(E::SerialData{"p", "x", "78", 5}));
    EXPECT_EQ(slot->serial_lines.size(), 10000u);
    EXPECT_EQ(slot->dropped_serial_lines, 0u);
    handle_worker_event(*slot, env(E::SerialData{"p", "son", "79", 5}));
    EXPECT_EQ(slot->serial_lines.size(), 10000u);
    EXPECT_EQ(slot->dropped_serial_lines, 1u);
    // The oldest line left is an "x" line, because the very first line (ham: "A+1…") was the one
    // dropped.
    EXPECT_NE(slot->serial_lines.front().find("| ham: x |"), std::string::npos) << "the first line went";
    EXPECT_NE(slot->serial_lines.back().find("| ham: son |"), std::string::npos);
}

// Accepted packets update the count and the last bytes. Repeats of one rejection reason are logged
// once, then summarised when a 10 s window closes; a new reason closes the old reason's window
// first.
TEST_F(DispatchTest, PacketsAndTheRepeatedRejectionSummary) {
    // The Packet's first field is an expected value: a plain string is an accepted reading.
    handle_worker_event(*slot, env(E::Packet{std::string("+001234"), "t", "h", {1, 2}, 5}));
    EXPECT_EQ(slot->packet_count, 1u);
    EXPECT_EQ(slot->last_packet_bytes, (std::vector<std::uint8_t>{1, 2}));

    // Rejected packets carry no bytes, yet each one still counts in packet_count.
    const auto reject = [&](const char* reason) {
        handle_worker_event(*slot, env(E::Packet{std::unexpected(std::string(reason)), "t", "h", {}, 5}));
    };
    reject("ilk karakter geçersiz");
    // "Paket 2": the accepted packet was 1, so accepted and rejected packets share one numbering.
    EXPECT_EQ(messages(*slot).back(), "Paket 2 atlandı: ilk karakter geçersiz");
    const std::size_t after_first = slot->events.size();
    // Five repeats inside the window are counted but not logged.
    for (int i = 0; i < 5; ++i) reject("ilk karakter geçersiz");
    EXPECT_EQ(slot->events.size(), after_first) << "repeats within 10 s log nothing";
    // 1 accepted + 6 rejected = 7.
    EXPECT_EQ(slot->packet_count, 7u);

    // The summary comes from the pump once the window is 10 s old, not from a new event.
    clock->advance(9s);
    poll_worker_events(*slot);
    EXPECT_EQ(slot->events.size(), after_first) << "9 s is not yet 10";
    clock->advance(1s);
    poll_worker_events(*slot);
    // "5 paket daha" counts the five repeats and leaves out the first rejection, which was already
    // logged.
    EXPECT_EQ(messages(*slot).back(), "Son 10 sn içinde aynı nedenle 5 paket daha atlandı: ilk karakter geçersiz");
    EXPECT_EQ(slot->events.front().level, LogLevel::Warning);

    // A new reason first closes the old reason's window.
    reject("ilk karakter geçersiz");
    reject("sayı değil");
    const auto list = messages(*slot);
    EXPECT_EQ(list[list.size() - 2], "Son 0 sn içinde aynı nedenle 1 paket daha atlandı: ilk karakter geçersiz");
    EXPECT_EQ(list.back(), "Paket 9 atlandı: sayı değil");
}

// A serial error with retry true leaves the worker at generation 5 with a retry notice. One with
// retry false stops the worker under a new generation, and a controller retry is scheduled once
// the stop completes.
TEST_F(DispatchTest, SerialErrorsWithAndWithoutRetry) {
    slot->serial.wanted = true;
    slot->apply.serial_pending = true;
    // retry true: the worker retries on its own, so the generation stays at 5.
    handle_worker_event(*slot, env(E::SerialError{"Port açılamadı", 5, true}));
    EXPECT_EQ(slot->serial.status, "Yeniden bağlanacak: Port açılamadı");
    EXPECT_EQ(slot->events.front().level, LogLevel::Error);
    EXPECT_EQ(message_of(slot->events.front()), "Yeniden bağlanacak: Port açılamadı");
    EXPECT_EQ(apply_feedback_text(slot->apply), "Kaydedildi; seri port açılamadı, yeniden deneniyor: Port açılamadı");
    EXPECT_TRUE(apply_failed(slot->apply));
    EXPECT_TRUE((slot->apply.phase == ApplyPhase::Retrying));
    EXPECT_EQ(slot->serial.generation, 5u) << "the worker retries by itself";

    slot->apply.serial_pending = true;
    // retry false: the controller stops the worker and moves the generation to 6, so late events
    // of generation 5 are ignored, as in the first test.
    handle_worker_event(*slot, env(E::SerialError{"Okuma hatası", 5, false}));
    EXPECT_EQ(apply_feedback_text(slot->apply), "Kaydedildi, seri bağlantıya uygulanamadı: Okuma hatası");
    EXPECT_EQ(slot->serial.generation, 6u);
    EXPECT_TRUE(slot->serial.stopping);
    // wanted is kept true across the stop, so a retry follows it. stop_reason holds the error so
    // it can stay the status after the stop.
    EXPECT_TRUE(slot->serial.wanted) << "restored after the stop";
    EXPECT_EQ(slot->serial.stop_reason, "Okuma hatası");
    EXPECT_EQ(slot->serial.status, "Okuma hatası");

    // The stop completes on the next frame: the reason stays the status and a retry is due.
    poll_worker_events(*slot);
    EXPECT_FALSE(slot->serial.stopping);
    EXPECT_EQ(slot->serial.status, "Okuma hatası");
    EXPECT_TRUE(slot->serial.retry_at);
    EXPECT_EQ(messages(*slot).back(), "Seri bağlantı güvenli biçimde yeniden denenecek; en fazla üç deneme yapılır.");
}

// The first overlong line is logged at once. Later ones add up and are summarised after 10 s. The
// 32 shown is the maximum packet length in force.
TEST_F(DispatchTest, OverlongLinesAreSummarisedEveryTenSeconds) {
    // OverlongLine{generation 5, 40 skipped bytes}.
    handle_worker_event(*slot, env(E::OverlongLine{5, 40}));
    EXPECT_EQ(messages(*slot).back(),
              "1 satır azami paket uzunluğunu (32 bayt) aştı; her satırın ilk 32 baytı okundu, kalan toplam 40 "
              "bayt atlandı. Kantar daha uzun paket gönderiyorsa Azami paket değerini artırın.");
    handle_worker_event(*slot, env(E::OverlongLine{5, 5}));
    handle_worker_event(*slot, env(E::OverlongLine{5, 6}));
    // The first line was logged at once and left the counters. Only the two later ones (5 + 6 = 11
    // bytes) wait for the summary.
    EXPECT_EQ(slot->overlong_lines, 2u);
    EXPECT_EQ(slot->overlong_skipped, 11u);
    // After 10 s the pump writes the summary and resets the counters to 0.
    clock->advance(10s);
    poll_worker_events(*slot);
    EXPECT_TRUE(messages(*slot).back().starts_with("2 satır azami paket uzunluğunu (32 bayt) aştı;"));
    EXPECT_NE(messages(*slot).back().find("kalan toplam 11 bayt"), std::string::npos);
    EXPECT_EQ(slot->overlong_lines, 0u);
}

// A current HttpListening binds the port and sets the status, naming any fallback port. A late
// report from the server being stopped only moves the held port, and a report from any other
// generation is ignored.
TEST_F(DispatchTest, HttpListeningCurrentAndOfTheServerBeingStopped) {
    // 18123 was requested and 18124 bound, so the status names both ports.
    handle_worker_event(*slot, env(E::HttpListening{"127.0.0.1:18124", 7, 18123, 18124}));
    EXPECT_EQ(slot->http.status, "Çalışıyor: http://127.0.0.1:18124/ (seçilen 18123 dolu; 18124 kullanılıyor)");
    EXPECT_EQ(slot->bound_http_port, 18124);
    EXPECT_TRUE(slot->http.up_since);
    EXPECT_EQ(messages(*slot).back(), slot->http.status);

    // The old server's late listening report only reserves its port.
    slot->http.handle.reset();
    slot->stopping_http_generation = 7;
    // The stop moves the bound port 18124 into held_http_port, keeping it reserved until the stop
    // ends.
    stop_http_server(*slot, AfterStop::StayOff);
    EXPECT_EQ(slot->held_http_port, 18124);
    // The stopping server reports late that it listens on 18125. The held port follows it, and the
    // status stays "Kapatılıyor…".
    handle_worker_event(*slot, env(E::HttpListening{"127.0.0.1:18125", 7, 18123, 18125}));
    EXPECT_EQ(slot->held_http_port, 18125);
    EXPECT_EQ(slot->http.status, "Kapatılıyor…");
    handle_worker_event(*slot, env(E::HttpListening{"127.0.0.1:18126", 6, 18123, 18126}));
    EXPECT_EQ(slot->held_http_port, 18125) << "another old server is not the one being stopped";

    // Completing the stop releases the held port and clears the stopping generation.
    poll_worker_events(*slot);  // no thread: the stop completes at once
    EXPECT_FALSE(slot->held_http_port);
    EXPECT_FALSE(slot->stopping_http_generation);
    EXPECT_EQ(slot->http.status, "Kapalı");
}

// A current HTTP error fails the HTTP half of the apply and stops the server at generation 8. The
// server stays wanted, so a retry is due once the stop completes.
TEST_F(DispatchTest, HttpErrorStopsTheServerAndRetries) {
    slot->http.wanted = true;
    slot->apply.http_pending = true;
    handle_worker_event(*slot, env(E::HttpError{"HTTP portu açılamadı", 7}));
    EXPECT_EQ(apply_feedback_text(slot->apply), "Kaydedildi, HTTP bağlantısına uygulanamadı: HTTP portu açılamadı");
    EXPECT_TRUE(apply_failed(slot->apply));
    EXPECT_FALSE(slot->apply.http_pending);
    EXPECT_EQ(slot->http.generation, 8u);
    EXPECT_TRUE(slot->http.wanted);
    EXPECT_EQ(slot->http.status, "HTTP portu açılamadı");
    EXPECT_EQ(slot->events.front().level, LogLevel::Error);
    poll_worker_events(*slot);
    EXPECT_EQ(slot->http.status, "HTTP portu açılamadı");
    EXPECT_TRUE(slot->http.retry_at);
}

// A stop report is accepted only once the handle is gone. An HTTP stop completing with an apply
// pending starts the server again.
TEST_F(DispatchTest, CompletedStops) {
    // A completed stop with a worker still present is not accepted.
    slot->serial.stopping = true;
    // A handle with a stop flag and an empty thread still counts as a worker present.
    slot->serial.handle = WorkerHandle{make_stop_flag(), {}};
    handle_stop_completed(*slot, WorkerKind::Serial, 5);
    EXPECT_TRUE(slot->serial.stopping);
    slot->serial.handle.reset();
    handle_stop_completed(*slot, WorkerKind::Serial, 5);
    EXPECT_FALSE(slot->serial.stopping);
    EXPECT_EQ(slot->serial.status, "Kapalı");
    EXPECT_EQ(messages(*slot).back(), "Seri bağlantı kapatıldı.");

    // An HTTP stop with an apply pending starts the server again.
    slot->http.stopping = true;
    slot->apply.http_pending = true;
    // A free loopback port, so the restarted server can bind.
    slot->saved.http_port = free_loopback_port();
    handle_stop_completed(*slot, WorkerKind::Http, 7);
    EXPECT_FALSE(slot->http.stopping);
    EXPECT_EQ(slot->http.status, "Başlatılıyor…");
    EXPECT_TRUE(slot->http.handle);
    EXPECT_TRUE(slot->apply.http_pending) << "until it listens or fails";
}

// A port scan logs the port count only when the set of names changes, and reports a drafted port
// that disappears. A failed listing empties the list.
TEST_F(DispatchTest, PortScanResults) {
    // Builds a successful PortListResult from bare names, leaving each entry's second field at its
    // default.
    const auto scan = [&](std::vector<std::string> names) {
        std::vector<PortListEntry> entries;
        for (auto& n : names) entries.push_back({std::move(n), {}});
        apply_port_list(*slot, PortListResult(std::move(entries)));
    };
    slot->draft.port_name = "/dev/ttyS4";
    scan({"/dev/ttyS4", "/dev/ttyACM0"});
    EXPECT_EQ(messages(*slot).back(), "2 seri port bulundu.");
    const std::size_t entries = slot->events.size();
    // The same set, reordered and with a duplicate, counts as unchanged, so nothing is logged.
    scan({"/dev/ttyACM0", "/dev/ttyS4", "/dev/ttyS4"});
    EXPECT_EQ(slot->events.size(), entries) << "same names in another order";
    // /dev/ttyS4 is the drafted port, so its disappearance gets its own line after the count.
    scan({"/dev/ttyACM0"});
    const auto list = messages(*slot);
    EXPECT_EQ(list[list.size() - 2], "1 seri port bulundu.");
    EXPECT_EQ(list.back(), "/dev/ttyS4 artık bağlı değil.");

    // A failed listing empties fleet->port_list and is logged at Info level.
    apply_port_list(*slot, PortListResult(std::unexpected(std::string("izin yok"))));
    EXPECT_TRUE(slot->fleet->port_list.empty());
    EXPECT_EQ(messages(*slot).back(), "Portlar listelenemedi: izin yok");
    EXPECT_EQ(slot->events.front().level, LogLevel::Info);
}

// A port listed by its stable link still counts as listed under the kernel's
// name a scale saved before, so the pages neither call it unplugged nor keep
// its connect button disabled.
TEST_F(DispatchTest, PortListedByItsStableLinkIsListedUnderItsKernelNameToo) {
    // A stable by-id link; the entry's third field gives its kernel name, /dev/ttyUSB0.
    const std::string by_id = "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0";
    std::vector<PortListEntry> entries;
    entries.push_back({by_id, PortListEntry::UsbPort{}, std::string("/dev/ttyUSB0")});
    entries.push_back({"/dev/ttyS4", {}});
    apply_port_list(*slot, PortListResult(std::move(entries)));
    // Both names of the linked port count as listed. Another kernel name does not, and neither
    // does the by-id folder itself.
    for (const auto& [name, listed] :
         {std::pair{by_id, true}, std::pair{std::string("/dev/ttyUSB0"), true},
          std::pair{std::string("/dev/ttyS4"), true}, std::pair{std::string("/dev/ttyUSB1"), false},
          std::pair{std::string("/dev/serial/by-id"), false}}) {
        EXPECT_EQ(listed_in_port_scan(*slot, name), listed) << name;
    }
    apply_port_list(*slot, PortListResult(std::unexpected(std::string("izin yok"))));
    EXPECT_FALSE(listed_in_port_scan(*slot, "/dev/ttyUSB0")) << "a failed listing forgets the kernel names too";
}

}  // namespace
}  // namespace kantar::testing
