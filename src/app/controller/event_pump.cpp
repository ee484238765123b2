/*
 * Turns worker events into slot state once per frame. pump drains a bounded number of mailbox
 * events and serial-data records, notices workers whose thread ended without being asked, and
 * emits rate-limited summaries for dropped records, log-file trouble, repeated packet rejections
 * and overlong lines. Handlers ignore events whose generation is not the slot's current one for
 * that worker, so a stopped or restarted worker's late events change nothing. A completed stop
 * leads to a queued restart, a retry carrying the stored reason, or plain off. An exception while
 * pumping stops both workers of this slot only and marks it with fatal_error, after which only
 * background jobs are polled.
 */
#include "app/controller/event_pump.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/controller/logs.hpp"
#include "app/controller/save_apply.hpp"
#include "app/controller/tasks.hpp"
#include "app/controller/worker_control.hpp"
#include "common/overload.hpp"
#include "common/saturating.hpp"
#include "common/utf8_path.hpp"
#include "common/worker_thread.hpp"

namespace kantar {

namespace {
// Summaries and repeated warnings come at most once per interval.
constexpr auto kSummaryInterval = std::chrono::seconds(10);
constexpr auto kEndedJoinDeadline = std::chrono::milliseconds(500);

// Due when never reported or when at least 10 whole seconds have passed; whole_seconds truncates,
// so 9.9 s is not yet due.
bool summary_due(const std::optional<MonoInstant>& last, MonoInstant now) {
    return !last || whole_seconds(now - *last) >= kSummaryInterval;
}

}  // namespace

void handle_stop_completed(ScaleSlot& slot, WorkerKind kind, std::uint64_t generation) {
    WorkerLifecycle& w = lifecycle(slot, kind);
    // Acts only for the current generation and only while no worker handle is held; otherwise the
    // completion belongs to an older worker or a newer one already runs.
    if (generation != w.generation || w.handle) return;
    w.stopping = false;
    w.stop_requested_at.reset();
    if (kind == WorkerKind::Serial) {
        // A queued serial restart starts at once, skipping both the retry and the off status.
        if (slot.serial_restart) {
            slot.serial_restart = false;
            start_serial_worker(slot);
            return;
        }
    } else {
        // The stopped server's reserved port and generation are released, so a pending apply can
        // start the new server.
        slot.held_http_port.reset();
        slot.stopping_http_generation.reset();
        if (slot.apply.http_pending) {
            start_http_server(slot);  // the pending flag stays until it listens or fails
            return;
        }
    }
    w.running.reset();
    // exchange clears the reason as it reads it: a reason set by stop_for_retry turns into status
    // and a scheduled retry, while no reason means a requested stop, shown as off and logged.
    if (auto reason = std::exchange(w.stop_reason, std::nullopt)) {
        w.status = *reason;
        schedule_retry(slot, kind);
    } else {
        w.status = kStatusOff;
        log_event(slot, kind == WorkerKind::Serial ? "Seri bağlantı kapatıldı." : "HTTP sunucusu kapatıldı.",
                      LogLevel::Info);
    }
}

namespace {

// A failure the worker does not retry itself: stopped, then retried by the
// controller while still wanted.
void stop_for_retry(ScaleSlot& slot, WorkerKind kind, const std::string& message) {
    WorkerLifecycle& w = lifecycle(slot, kind);
    // wanted is read before the stop call and written back after it, so the controller's retry
    // still sees whether the worker should run.
    const bool wanted = w.wanted;
    if (kind == WorkerKind::Serial)
        stop_serial_worker(slot, AfterStop::StayOff);
    else
        stop_http_server(slot, AfterStop::StayOff);
    w.wanted = wanted;
    // Read by handle_stop_completed once the stop finishes, which turns it into a retry.
    w.stop_reason = message;
    w.status = message;
}

void handle_serial_connected(ScaleSlot& slot, const WorkerEvent::SerialConnected& e) {
    if (e.generation != slot.serial.generation) return;
    slot.serial.up_since = slot.now();
    slot.serial.retry_at.reset();
    // The port name comes from the running config, or the saved one when none is recorded.
    const Config& running = slot.serial.running ? *slot.serial.running : slot.saved;
    slot.serial.status = fmt::format("Bağlı: {}", running.port_name);
    apply_worker_up(slot, WorkerKind::Serial);
    push_event_entry(slot, fmt::format("{} (deneme {})", slot.serial.status, e.attempt), LogLevel::Info);
}

void handle_serial_data(ScaleSlot& slot, WorkerEvent::SerialData& e) {
    if (e.generation != slot.serial.generation) return;
    // event_time is set only while dispatch runs a handler; outside it, the local clock is read
    // instead.
    const LocalTime t = slot.event_time ? *slot.event_time : local_now();
    push_serial_line(slot, fmt::format("[{}] {} | ham: {} | HEX: {}", format_clock_ms(t), e.port_name, e.text, e.hex));
    // Moved only after the log line is formatted from them.
    slot.last_raw_text = std::move(e.text);
    slot.last_raw_hex = std::move(e.hex);
}

void handle_packet(ScaleSlot& slot, WorkerEvent::Packet& e) {
    if (e.generation != slot.serial.generation) return;
    // Saturating, so the count stops at its maximum instead of wrapping.
    saturating_add(slot.packet_count, 1);
    slot.last_packet_text = std::move(e.text);
    slot.last_packet_hex = std::move(e.hex);
    slot.last_packet_bytes = std::move(e.raw);
    // Accepted packets end here; only rejections are logged.
    if (e.outcome) return;
    const std::string& reason = e.outcome.error();
    // Same reason as the last rejection: only counted, summarized at most every interval. A new
    // reason first forces out the old summary, then is logged and opens a fresh window. For A, A,
    // A, B: A is logged, two repeats are counted, B forces "2 more" and is logged itself.
    if (slot.last_rejection && slot.last_rejection->reason == reason) {
        saturating_add(slot.last_rejection->repeats, 1);
        report_repeated_packet_errors(slot, false);
        return;
    }
    report_repeated_packet_errors(slot, true);
    log_event(slot, fmt::format("Paket {} atlandı: {}", slot.packet_count, reason), LogLevel::Warning);
    slot.last_rejection = RejectionWindow{reason, slot.now(), 0};
}

void handle_serial_error(ScaleSlot& slot, WorkerEvent::SerialError& e) {
    if (e.generation != slot.serial.generation) return;
    // The status says when the worker will reconnect by itself.
    slot.serial.status = e.will_retry ? fmt::format("Yeniden bağlanacak: {}", e.message) : e.message;
    push_event_entry(slot, slot.serial.status, LogLevel::Error);
    if (e.will_retry) {
        // The worker retries itself, so the controller does not stop it.
        apply_serial_retrying(slot, e.message);
        return;
    }
    // No self retry: a pending apply fails with this message and the controller stops the worker
    // and retries it.
    fail_pending_apply(slot, WorkerKind::Serial, kSerialApplyFailedText, e.message);
    stop_for_retry(slot, WorkerKind::Serial, e.message);
}

void handle_overlong(ScaleSlot& slot, const WorkerEvent::OverlongLine& e) {
    if (e.generation != slot.serial.generation) return;
    // Counts build up until report_overlong_lines reports them, at most once per interval.
    saturating_add(slot.overlong_lines, 1);
    saturating_add(slot.overlong_skipped, e.skipped_bytes);
    report_overlong_lines(slot);
}

void handle_http_listening(ScaleSlot& slot, const WorkerEvent::HttpListening& e) {
    if (e.generation != slot.http.generation) {
        // An older server that is still stopping keeps its port reserved.
        if (slot.http.stopping && slot.stopping_http_generation == e.generation) {
            // Recorded only for the generation that is being stopped.
            slot.held_http_port = e.bound_port;
        }
        return;
    }
    slot.http.up_since = slot.now();
    slot.http.retry_at.reset();
    slot.bound_http_port = e.bound_port;
    apply_worker_up(slot, WorkerKind::Http);
    slot.http.status = fmt::format("Çalışıyor: http://{}/", e.address);
    // When the configured port was busy, the status names both ports.
    if (e.configured_port != e.bound_port) {
        slot.http.status += fmt::format(" (seçilen {} dolu; {} kullanılıyor)", e.configured_port, e.bound_port);
    }
    log_event(slot, slot.http.status, LogLevel::Info);
}

void handle_http_error(ScaleSlot& slot, WorkerEvent::HttpError& e) {
    if (e.generation != slot.http.generation) return;
    // A pending apply fails first, then the server is stopped and retried like a serial failure.
    fail_pending_apply(slot, WorkerKind::Http, kHttpLinkApplyFailedText, e.message);
    log_event(slot, e.message, LogLevel::Error);
    stop_for_retry(slot, WorkerKind::Http, e.message);
}

// A worker whose thread ended although nobody asked it to stop.
std::string ended_reason(ScaleSlot& slot, std::optional<WorkerHandle>& worker, std::string_view thread_name) {
    // The handle is taken out and the optional cleared before joining, so the slot holds no worker
    // even when the join runs out of time.
    WorkerHandle handle = std::move(*worker);
    worker.reset();
    // The join waits at most 500 ms past the slot clock's now; a returned text is used as the
    // reason, otherwise kTaskNoResultText.
    auto text = join_worker_with_deadline(std::move(handle), thread_name, slot.now() + kEndedJoinDeadline, *slot.clock);
    return text ? *text : std::string(kTaskNoResultText);
}

// The thread of a worker ended although nobody asked it to stop.
void handle_worker_ended(ScaleSlot& slot, WorkerKind kind) {
    const bool serial = kind == WorkerKind::Serial;
    WorkerLifecycle& w = lifecycle(slot, kind);
    const std::string reason = ended_reason(slot, w.handle, serial ? kSerialThreadName : "http");
    if (serial) {
        // Serial: the measurement is cleared, a queued restart dropped and an apply retry ended;
        // HTTP: the bound port is forgotten.
        reset_measurement_state(slot);
        slot.serial_restart = false;
        end_apply_retry(slot);
    } else {
        slot.bound_http_port.reset();
    }
    w.running.reset();
    const std::string message =
        fmt::format("{} beklenmedik şekilde durdu: {}. Ayrıntılar: {}", serial ? "Seri bağlantı" : "HTTP sunucusu",
                    reason, path_to_utf8(crash_log_path()));
    fail_pending_apply(slot, kind, serial ? kSerialApplyFailedText : kHttpLinkApplyFailedText, message);
    w.status = message;
    log_event(slot, message, LogLevel::Error);
    // Retried like any other failure, with the crash log path in the status.
    schedule_retry(slot, kind);
}

// Whether a worker seen finished before the frame's events ended on its own:
// no stop or restart of it happened in between.
struct FinishWatch {
    bool finished = false;
    std::uint64_t generation = 0;

    // Taken before the frame's events, so finishing is judged on what was already true then.
    explicit FinishWatch(const WorkerLifecycle& w)
        : finished(w.handle && w.handle->is_finished()), generation(w.generation) {}
    bool ended_on_its_own(const WorkerLifecycle& w) const {
        // Counts as ended on its own only when it was finished before the events, the generation
        // is unchanged, the handle is still held and no stop is in progress; a stop or restart
        // done by this frame's events therefore is not mistaken for a crash.
        return finished && w.generation == generation && w.handle && !w.stopping;
    }
};

void dispatch(ScaleSlot& slot, EventEnvelope envelope) {
    // Handlers stamp serial lines with the worker's send time; cleared afterwards so later entries
    // use the current time.
    slot.event_time = envelope.sent_at;
    handle_worker_event(slot, std::move(envelope));
    slot.event_time.reset();
}

// Lost lines and write errors of the events file. When the file itself cannot
// be written, these warnings are lost too and would come back every frame, so
// each is reported at once and then at most once per 10 s.
void report_file_log_trouble(ScaleSlot& slot) {
    const MonoInstant now = slot.now();
    if (slot.file_log.shared) {
        std::optional<std::string> error;
        {
            std::lock_guard lock(slot.file_log.shared->last_error_mutex);
            // Taken and cleared under the lock, so each written error is picked up once; a newer
            // error replaces an unreported pending one.
            error = std::exchange(slot.file_log.shared->last_error, std::nullopt);
        }
        if (error) slot.pending_file_log_error = std::move(error);
    }
    if (slot.pending_file_log_error && summary_due(slot.last_file_log_error_report, now)) {
        const std::string text = std::move(*slot.pending_file_log_error);
        slot.pending_file_log_error.reset();
        slot.last_file_log_error_report = now;
        log_event(slot, fmt::format("Log dosyasına yazılamıyor: {}", text), LogLevel::Warning);
    }

    const std::uint64_t lost = file_log_lost_lines(slot.file_log);
    // Only the growth since the last report is logged: 30 reported and 45 lost now logs 15.
    if (lost > slot.reported_lost_lines && summary_due(slot.last_lost_lines_report, now)) {
        const std::uint64_t difference = lost - slot.reported_lost_lines;
        slot.reported_lost_lines = lost;
        slot.last_lost_lines_report = now;
        log_event(slot, fmt::format("Disk yetişemedi; {} satır log dosyasına yazılamadı.", difference),
                  LogLevel::Warning);
    }
}

bool pump(ScaleSlot& slot) {
    // Background jobs are polled before and after the events, so a job finishing during the frame
    // is seen in the same frame.
    poll_background_jobs(slot);

    const FinishWatch serial_watch(slot.serial);
    const FinishWatch http_watch(slot.http);

    bool limit_reached = false;
    std::size_t taken = 0;
    // At most kMailboxEventsPerFrame events per frame; reaching the limit sets the return value
    // even if the queue happens to be empty, telling the caller more may wait.
    while (taken < kMailboxEventsPerFrame) {
        auto envelope = take_next_event(slot.mailbox.receiver);
        if (!envelope) break;
        ++taken;
        dispatch(slot, std::move(*envelope));
    }
    if (taken == kMailboxEventsPerFrame) limit_reached = true;

    // Checked after the mailbox events, so a stop or restart one of them caused is seen first.
    if (serial_watch.ended_on_its_own(slot.serial)) handle_worker_ended(slot, WorkerKind::Serial);
    if (http_watch.ended_on_its_own(slot.http)) handle_worker_ended(slot, WorkerKind::Http);

    taken = 0;
    // Serial-data records have their own queue and their own per-frame limit.
    while (taken < kSerialDataPerFrame) {
        auto envelope = slot.serial_data.receiver.receiver.try_recv();
        if (!envelope) break;
        ++taken;
        dispatch(slot, std::move(*envelope));
    }
    if (taken == kSerialDataPerFrame) limit_reached = true;

    // Only a receiver with a drop counter is checked; the growth since the last report is logged
    // and the count keeps adding up until the next report is due.
    if (slot.serial_data.receiver.dropped) {
        // A lasting flood would log this every frame; the count adds up meanwhile.
        const std::uint64_t dropped = slot.serial_data.receiver.dropped->load(std::memory_order_acquire);
        if (dropped > slot.reported_dropped && summary_due(slot.last_dropped_report, slot.now())) {
            log_event(slot,
                      fmt::format("{} seri kayıt ekrana alınamadı (pencere tepsideyken veya arayüz "
                                  "yetişemediğinde olur). Tartım değeri, HTTP yanıtı ve log dosyaları "
                                  "etkilenmedi.",
                                  dropped - slot.reported_dropped),
                      LogLevel::Warning);
            slot.reported_dropped = dropped;
            slot.last_dropped_report = slot.now();
        }
    }

    report_file_log_trouble(slot);

    // Run every frame, so summaries come out even when no new event arrives.
    report_repeated_packet_errors(slot, false);
    report_overlong_lines(slot);

    poll_background_jobs(slot);
    return limit_reached;
}
}  // namespace

bool poll_worker_events(ScaleSlot& slot) {
    // After a fatal error only background jobs are still polled; events are left unread.
    if (slot.fatal_error) {
        try {
            poll_background_jobs(slot);
        } catch (...) {
            // Already stopped; a second panic has nothing more to stop.
            report_panic("main", panic_payload_text(std::current_exception()));
        }
        return false;
    }
    // Any exception from pump is treated as a panic: reported under the name "main" and this slot
    // stopped, with its own text or the default one.
    try {
        return pump(slot);
    } catch (...) {
        const std::optional<std::string> own = panic_payload_text(std::current_exception());
        report_panic("main", own);
        const std::string text = own.value_or(std::string(kDefaultPanicText));
        try {
            stop_scale_after_panic(slot, text);
        } catch (...) {
            // The slot is already marked stopped; nothing more can be done here.
        }
        return false;
    }
}

void stop_scale_after_panic(ScaleSlot& slot, const std::string& panic_text) {
    // Cleared so the entries logged by the stop use the current time.
    slot.event_time.reset();
    const std::string text = fmt::format(
        "Bu kantarın kontrolü durduruldu: {}. Diğer kantarlar çalışmaya devam eder. Günlüğü inceleyip "
        "uygulamayı yeniden açın.",
        panic_text);
    // Set before the stops, so the actions refuse from here on even if a stop throws.
    slot.fatal_error = text;
    stop_serial_worker(slot, AfterStop::StayOff);
    stop_http_server(slot, AfterStop::StayOff);
    reset_measurement_state(slot);
    log_event(slot, text, LogLevel::Error);
}

void handle_worker_event(ScaleSlot& slot, EventEnvelope envelope) {
    // Each event alternative goes to its handler, with mutable access so handlers can move strings
    // out.
    std::visit(Overload{
                   [&](WorkerEvent::SerialConnected& e) { handle_serial_connected(slot, e); },
                   [&](WorkerEvent::SerialData& e) { handle_serial_data(slot, e); },
                   [&](WorkerEvent::Packet& e) { handle_packet(slot, e); },
                   [&](WorkerEvent::SerialError& e) { handle_serial_error(slot, e); },
                   [&](WorkerEvent::OverlongLine& e) { handle_overlong(slot, e); },
                   [&](WorkerEvent::HttpListening& e) { handle_http_listening(slot, e); },
                   [&](WorkerEvent::HttpError& e) { handle_http_error(slot, e); },
               },
               envelope.event.kind);
}

void report_overlong_lines_now(ScaleSlot& slot) {
    // Nothing to report when no overlong line was counted.
    if (slot.overlong_lines == 0) return;
    // The limit comes from the running config, else from the saved one, and is named both as the
    // limit and as the bytes read per line.
    const std::uint64_t max_bytes =
        slot.serial.running ? slot.serial.running->max_frame_bytes : slot.saved.max_frame_bytes;
    log_event(slot,
              fmt::format("{} satır azami paket uzunluğunu ({} bayt) aştı; her satırın ilk {} baytı okundu, "
                          "kalan toplam {} bayt atlandı. Kantar daha uzun paket gönderiyorsa Azami paket "
                          "değerini artırın.",
                          slot.overlong_lines, max_bytes, max_bytes, slot.overlong_skipped),
              LogLevel::Warning);
    // Counters restart and the report time is set, which rate-limits report_overlong_lines.
    slot.overlong_lines = 0;
    slot.overlong_skipped = 0;
    slot.last_overlong_report = slot.now();
}

void report_overlong_lines(ScaleSlot& slot) {
    if (slot.overlong_lines == 0) return;
    if (!summary_due(slot.last_overlong_report, slot.now())) return;
    report_overlong_lines_now(slot);
}

void report_repeated_packet_errors(ScaleSlot& slot, bool force) {
    // Nothing without an open window holding repeats.
    if (!slot.last_rejection || slot.last_rejection->repeats == 0) return;
    RejectionWindow& w = *slot.last_rejection;
    const MonoInstant now = slot.now();
    // force skips the interval check; after a report the window restarts at now with zero repeats.
    if (!force && whole_seconds(now - w.window_start) < kSummaryInterval) return;
    // Real elapsed seconds, printed without decimals.
    const double seconds = std::chrono::duration<double>(now - w.window_start).count();
    log_event(slot,
              fmt::format("Son {:.0f} sn içinde aynı nedenle {} paket daha atlandı: {}", seconds, w.repeats, w.reason),
              LogLevel::Warning);
    w.window_start = now;
    w.repeats = 0;
}

void apply_port_list(ScaleSlot& slot, PortListResult result) {
    // A failed listing empties all three port lists and logs the reason.
    if (!result) {
        slot.fleet->port_list.clear();
        slot.fleet->port_details.clear();
        slot.fleet->port_kernel_names.clear();
        log_event(slot, fmt::format("Portlar listelenemedi: {}", result.error()), LogLevel::Info);
        return;
    }
    PortDetails details;
    std::map<std::string, std::string> kernel_names;
    // The kernel-name map is built before the result is moved into collect_port_names.
    for (const PortListEntry& entry : *result)
        if (entry.kernel_name) kernel_names[*entry.kernel_name] = entry.port_name;
    std::vector<std::string> names = collect_port_names(std::move(*result), details);
    // Sorted and with duplicates removed, so the comparison with the previous list ignores order
    // and repeats.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    // The count is logged only when the list changed.
    if (names != slot.fleet->port_list)
        log_event(slot, fmt::format("{} seri port bulundu.", names.size()), LogLevel::Info);
    const std::string& chosen = slot.draft.port_name;
    const auto contains = [&](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), chosen) != list.end();
    };
    // A lost port is logged only when the draft's port was listed before, is missing now, and no
    // serial worker is running.
    if (contains(slot.fleet->port_list) && !slot.serial.handle && !contains(names)) {
        log_event(slot, fmt::format("{} artık bağlı değil.", chosen), LogLevel::Info);
    }
    slot.fleet->port_list = std::move(names);
    slot.fleet->port_details = std::move(details);
    slot.fleet->port_kernel_names = std::move(kernel_names);
}

}  // namespace kantar
