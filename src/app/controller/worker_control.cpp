/*
 * Starts and stops a scale's serial worker and HTTP server, and joins worker threads without
 * waiting forever. A start does nothing while a handle exists, a stop is still in flight or the
 * slot has a fatal error. Otherwise it checks other scales' reservations and the saved settings,
 * bumps the generation, records the running settings and spawns the thread. Only a failed spawn
 * schedules a retry. A stop goes through begin_stop, which flags the thread, bumps the generation
 * and marks the worker stopping; the join itself is done later through try_join_worker or
 * join_worker_with_deadline.
 */
#include "app/controller/worker_control.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "app/controller/event_pump.hpp"
#include "app/controller/logs.hpp"
#include "app/controller/save_apply.hpp"
#include "app/controller/scale_slot.hpp"
#include "app/controller/tasks.hpp"
#include "common/unicode.hpp"
#include "http/server.hpp"
#include "serial/port/port_list.hpp"
#include "settings/checks.hpp"

namespace kantar {

namespace {
constexpr std::string_view kNoPortChosenText = "Listeden bir COM portu seçin.";
constexpr std::string_view kJoinTimeoutText =
    "İş parçacığı kapanış süresinde durmadı; cihaz veya işletim sistemi çağrısı bekleniyor.";
// The longest single sleep between polls in join_worker_with_deadline; less time left on either
// clock shortens it further.
constexpr auto kJoinPollSlice = std::chrono::milliseconds(5);

// What every stop does: the thread is told, its late events are ignored, no
// retry is due; `again` keeps the worker wanted for its restart.
void begin_stop(ScaleSlot& slot, WorkerLifecycle& worker, bool again) {
    // A worker without a handle (never spawned or already joined) gets only the state changes
    // below.
    if (worker.handle) worker.handle->request_stop();
    // The start functions bump the generation too, so a stop followed by a restart advances it
    // twice.
    worker.generation += 1;
    worker.wanted = again;
    // A retry scheduled before this stop is dropped; with again false, nothing brings the worker
    // back on its own.
    worker.retry_at.reset();
    worker.stop_reason.reset();
    // Read from slot.now(), the slot's own clock, so a test clock governs it as well.
    worker.stop_requested_at = slot.now();
    worker.stopping = true;
}
}  // namespace

bool same_com_port(std::string_view a, std::string_view b) { return same_port_name(a, b); }

bool listed_in_port_scan(const ScaleSlot& slot, std::string_view name) {
    const auto same = [&](const std::string& p) { return same_com_port(p, name); };
    // Either hit is enough: a listed name, or the kernel name kept as the first element of a
    // port_kernel_names entry.
    if (std::any_of(slot.fleet->port_list.begin(), slot.fleet->port_list.end(), same)) return true;
    return std::any_of(slot.fleet->port_kernel_names.begin(), slot.fleet->port_kernel_names.end(),
                       [&](const auto& entry) { return same_com_port(entry.first, name); });
}

void reset_measurement_state(ScaleSlot& slot, MeasurementReset what) {
    // The flag is cleared even when the lock below is busy, so readers of port_open see the port
    // as closed at once.
    slot.port_open->store(false, std::memory_order_release);
    // try_lock rather than lock: if another thread holds the record, the reset is skipped instead
    // of blocking, and only the flag changes.
    if (auto guard = slot.measurement->try_lock()) {
        if (what == MeasurementReset::Whole)
            **guard = MeasurementState{};
        else
            clear_live_part(**guard);
        // The broken mark is cleared in both modes.
        guard->clear_broken();
    }
}

void report_serial_start_failure(ScaleSlot& slot, const std::string& text) {
    // Drops the settings recorded for the worker. Then any apply waiting on the serial worker
    // fails with kSerialApplyFailedText plus the reason, and the reason is logged as an error.
    slot.serial.running.reset();
    fail_pending_apply(slot, WorkerKind::Serial, kSerialApplyFailedText, text);
    log_event(slot, text, LogLevel::Error);
}

void start_serial_worker(ScaleSlot& slot) {
    // Refused without a message; a start after a stop must wait until that stop's join has cleared
    // `stopping`.
    if (slot.serial.handle || slot.serial.stopping || slot.fatal_error) return;

    // Checked before the generation bump, so a refused start leaves the generation as it was; no
    // retry is scheduled, because the same reservations would refuse again.
    if (auto conflict = check_port_conflicts(slot, slot.saved)) {
        slot.serial.status = *conflict;
        report_serial_start_failure(slot, *conflict);
        return;
    }
    // From here on, even a failed start has used up a generation number.
    slot.serial.generation += 1;

    std::optional<std::string> error;
    // A name made only of whitespace (Unicode, not just ASCII) counts as no port; only a non-blank
    // name reaches validate_serial_settings.
    if (trim_unicode_whitespace(slot.saved.port_name).empty()) {
        error = std::string(kNoPortChosenText);
    } else {
        error = validate_serial_settings(slot.saved);
    }
    // Like conflicts, invalid settings get no retry: the saved settings have not changed.
    if (error) {
        slot.serial.status = *error;
        report_serial_start_failure(slot, *error);
        return;
    }

    // Whole rather than LivePart, so the new worker begins with an empty record; the texts and
    // counters below likewise show no data until its first packet.
    reset_measurement_state(slot, MeasurementReset::Whole);
    slot.last_raw_text = kNoDataText;
    slot.last_raw_hex = kNoDataText;
    slot.last_packet_text = kNoDataText;
    slot.last_packet_hex = kNoDataText;
    slot.last_packet_bytes.clear();
    slot.packet_count = 0;

    // Summaries left from the previous run (repeated packet errors, overlong lines) are reported
    // now, before their state is cleared for the new run.
    report_repeated_packet_errors(slot, true);
    slot.last_rejection.reset();
    if (slot.overlong_lines != 0) report_overlong_lines_now(slot);
    slot.last_overlong_report.reset();

    slot.serial.status = "Bağlanıyor…";
    // wanted and running are set before the spawn; a failed spawn clears running through
    // report_serial_start_failure but leaves wanted true.
    slot.serial.wanted = true;
    slot.serial.running = slot.saved;

    // The thread receives the generation just taken, the shared measurement record and port-open
    // flag, and the mailbox poster and data sender for its output.
    auto handle =
        spawn_serial_thread(slot.saved, slot.mailbox.poster, slot.serial_data.sender, slot.file_log, slot.measurement,
                            slot.serial.generation, slot.port_open, slot.options.serial_options);
    if (handle) {
        slot.serial.handle = std::move(*handle);
        return;
    }
    slot.serial.status = handle.error();
    report_serial_start_failure(slot, handle.error());
    // Reached only when the spawn itself failed; the refused starts above return without a retry.
    schedule_retry(slot, WorkerKind::Serial);
}

void stop_serial_worker(ScaleSlot& slot, AfterStop after) {
    const bool restart = after == AfterStop::StartAgain;
    // With StartAgain, begin_stop keeps wanted set, and serial_restart records that a restart
    // follows.
    begin_stop(slot, slot.serial, restart);
    slot.serial_restart = restart;
    end_apply_retry(slot);
    if (!restart) {
        slot.serial.status = "Kapatılıyor…";
        slot.apply.serial_pending = false;
    } else {
        // With an apply pending, the restart belongs to the apply, so the status reads as applying
        // rather than reconnecting.
        slot.serial.status = slot.apply.serial_pending ? "Uygulanıyor…" : "Yeniden bağlanıyor…";
    }
    // The default LivePart keeps the record and clears only its live part and broken mark, when
    // the lock is free.
    reset_measurement_state(slot);
}

void start_http_server(ScaleSlot& slot) {
    if (slot.http.handle || slot.http.stopping || slot.fatal_error) return;

    if (auto conflict = check_port_conflicts(slot, slot.saved)) {
        slot.http.status = *conflict;
        log_event(slot, *conflict, LogLevel::Error);
        if (slot.apply.http_pending) {
            // The restart of an apply: nothing would take it up again, and the
            // old settings would stay reserved under a server that is gone.
            slot.http.running.reset();
            fail_pending_apply(slot, WorkerKind::Http, kHttpServerApplyFailedText, *conflict);
        }
        return;
    }
    // As on the serial side, only a start that passed the conflict check uses up a generation
    // number.
    slot.http.generation += 1;

    // An invalid setting always clears running and fails any pending HTTP apply; a conflict does
    // both only while an apply is pending.
    if (auto error = validate_http_settings(slot.saved)) {
        slot.http.status = *error;
        slot.http.running.reset();
        fail_pending_apply(slot, WorkerKind::Http, kHttpServerApplyFailedText, *error);
        log_event(slot, *error, LogLevel::Error);
        return;
    }

    // A self-test result from an earlier server is dropped.
    slot.probe_outcome.reset();
    slot.http.status = "Başlatılıyor…";
    slot.http.wanted = true;
    slot.http.running = slot.saved;

    std::vector<std::uint16_t> reserved;
    // Without a reservation table, the server starts with an empty list of other scales' ports.
    if (slot.reservations) reserved = reserved_http_ports(reservations_in_force(*slot.reservations), slot.scale_id);

    auto handle = spawn_http_thread(slot.saved, slot.mailbox.poster, slot.measurement, slot.stale_after,
                                    slot.http.generation, std::move(reserved), slot.port_open);
    if (handle) {
        slot.http.handle = std::move(*handle);
        return;
    }
    // On a failed spawn, running is cleared and a retry scheduled; unlike the serial path, no
    // pending apply is failed here.
    slot.http.running.reset();
    slot.http.status = handle.error();
    log_event(slot, handle.error(), LogLevel::Error);
    schedule_retry(slot, WorkerKind::Http);
}

void stop_http_server(ScaleSlot& slot, AfterStop after) {
    const bool apply = after == AfterStop::StartAgain;
    // Records the generation being stopped only on the first stop of a live server; a repeated
    // stop keeps that value while begin_stop bumps the current generation.
    if (slot.http.handle && !slot.http.stopping) slot.stopping_http_generation = slot.http.generation;
    begin_stop(slot, slot.http, apply);
    slot.apply.http_pending = apply;
    // The bound port moves to held_http_port and stays recorded while the old server is still
    // shutting down.
    if (slot.bound_http_port) {
        slot.held_http_port = slot.bound_http_port;
        slot.bound_http_port.reset();
    }
    slot.http.status = apply ? "Uygulanıyor…" : "Kapatılıyor…";
}

std::optional<std::string> check_port_conflicts(const ScaleSlot& slot, const Config& config) {
    if (!slot.reservations) return std::nullopt;
    const std::string_view port = trim_unicode_whitespace(config.port_name);
    // This scale's own entry is skipped. On each entry COM is checked before HTTP, so the first
    // conflicting entry decides, and a COM clash wins on that entry.
    for (const Reservation& entry : reservations_in_force(*slot.reservations)) {
        if (entry.scale_id == slot.scale_id) continue;
        const std::string_view other = trim_unicode_whitespace(entry.settings.port_name);
        // Two names of one adapter (its kernel name and its by-id link)
        // would only meet as an endless "busy" retry: compare the device too.
        if (!port.empty() &&
            (same_com_port(port, other) || same_serial_device(std::string(port), std::string(other)))) {
            return fmt::format("{} COM portu başka bir kantara atanmış (kimlik: {}).", config.port_name,
                               entry.scale_id);
        }
        // Example: scale 3 asks for HTTP 8080 while scale 1 holds 8080; the text names port 8080
        // and id 1.
        if (config.http_port == entry.settings.http_port) {
            return fmt::format("{} HTTP portu başka bir kantara atanmış (kimlik: {}); farklı bir port seçin.",
                               config.http_port, entry.scale_id);
        }
    }
    return std::nullopt;
}

std::vector<std::uint16_t> reserved_http_ports(std::span<const Reservation> entries, std::uint64_t scale_id) {
    std::vector<std::uint16_t> ports;
    for (const Reservation& entry : entries) {
        // Every other scale's HTTP port, in entry order, with duplicates kept.
        if (entry.scale_id != scale_id) ports.push_back(entry.settings.http_port);
    }
    return ports;
}

JoinResult try_join_worker(WorkerHandle& handle, std::string_view thread_name) {
    // Returns NotFinished unless the thread is joinable and reports that it has finished, so the
    // join below never blocks.
    if (!handle.thread.joinable() || !handle.thread.is_finished()) return {};
    const std::string_view name = thread_name.empty() ? std::string_view("adsız") : thread_name;
    // A true result from join() marks a crashed thread; its panic detail, or a fixed text when
    // there is none, goes into the message.
    if (handle.thread.join()) {
        const std::string detail = handle.thread.panic_detail().value_or("ayrıntı alınamadı");
        return {JoinResult::State::Crashed, fmt::format("{} iş parçacığı çöktü: {}", name, detail)};
    }
    return {JoinResult::State::Finished, {}};
}

std::optional<std::string> join_worker_with_deadline(WorkerHandle handle, std::string_view thread_name,
                                                     MonoInstant deadline, const ClockSource& clock) {
    // The stop is requested first, so a thread that checks its flag can end before the first poll.
    handle.request_stop();
    // The same span also ends on steady time: a clock that stands still (a
    // test's) must not hold the GUI thread without bound.
    const MonoInstant real_deadline = MonoClock::now() + (deadline - clock.now());
    while (true) {
        // A handle that was already joined or detached counts as done.
        if (!handle.thread.joinable()) return std::nullopt;
        JoinResult r = try_join_worker(handle, thread_name);
        if (r.state == JoinResult::State::Finished) return std::nullopt;
        if (r.state == JoinResult::State::Crashed) return std::move(r.crash_text);
        const MonoInstant now = clock.now();
        const MonoInstant real_now = MonoClock::now();
        if (now >= deadline || real_now >= real_deadline) {
            // Left to end on its own; it owns its state through shared references.
            handle.thread.detach();
            return std::string(kJoinTimeoutText);
        }
        // Sleeps for the smallest of 5 ms and the time left on each clock; with 3 ms left on the
        // slot's clock, the sleep is 3 ms.
        std::this_thread::sleep_for(
            std::min<MonoClock::duration>({kJoinPollSlice, deadline - now, real_deadline - real_now}));
    }
}

}  // namespace kantar
