/*
 * Spawns the background tasks: COM scan, network scan, HTTP probe and log export, each with a test
 * body when one is given. poll_background_jobs collects their results into the slot and the fleet
 * state. It also finishes worker stops by joining threads that ended, then starts failed workers
 * whose retry is due. schedule_retry sets that due time with a backoff of 1, 2 and 4 seconds, and
 * stops retrying after three attempts unless the worker stayed up for 60 s.
 */
#include "app/controller/tasks.hpp"

#include <fmt/format.h>

#include "app/controller/event_pump.hpp"
#include "app/controller/logs.hpp"
#include "app/controller/worker_control.hpp"
#include "common/overload.hpp"
#include "serial/port/com_scan.hpp"

namespace kantar {

namespace {
// A stop still unfinished this long after it was requested gets one warning.
constexpr auto kStopWarningAfter = std::chrono::seconds(3);
// A worker that stayed up at least this long starts its retry count from zero again.
constexpr auto kRetryCountingResetAfter = std::chrono::seconds(60);

// Joins a stopping worker when its thread has ended; true when the stop is complete.
bool finish_stop(ScaleSlot& slot, WorkerLifecycle& worker, std::string_view thread_name, std::string_view slow_text) {
    // Without a handle there is nothing to join, and the stop is complete at once.
    if (worker.handle) {
        JoinResult r = try_join_worker(*worker.handle, thread_name);
        if (!r.finished()) {
            auto& requested_at = worker.stop_requested_at;
            // requested_at is reset, so the slow-stop warning is logged at most once for each
            // stop.
            if (requested_at && whole_seconds(slot.now() - *requested_at) >= kStopWarningAfter) {
                requested_at.reset();
                log_event(slot, slow_text, LogLevel::Warning);
            }
            return false;
        }
        worker.handle.reset();
        // A crashed thread still counts as stopped; only its crash text is logged.
        if (r.state == JoinResult::State::Crashed) log_event(slot, r.crash_text, LogLevel::Error);
    }
    return true;
}

// A failed worker whose retry is due starts again.
bool retry_due(const ScaleSlot& slot, const WorkerLifecycle& worker) {
    // A retry is due only when there is no handle, no stop in progress, the worker is still wanted
    // and its retry_at time has passed.
    return !worker.handle && !worker.stopping && worker.wanted && worker.retry_at && slot.now() >= *worker.retry_at;
}
}  // namespace

std::expected<ComScanTask, std::string> spawn_com_scan(const ScaleSlot& slot) {
    ComScanTask::Body body;
    if (slot.options.com_scan_body) {
        body = slot.options.com_scan_body;
    } else {
        body = [](Sender<PortListResult> tx) { com_scan_job(tx); };
    }
    return ComScanTask::spawn(std::string(kComScanThreadName), kTaskLimit, slot.now(), std::move(body));
}

[[nodiscard]] std::expected<NetScanTask, std::string> spawn_net_scan(const ScaleSlot& slot) {
    NetScanTask::Body body;
    if (slot.options.net_scan_body) {
        body = slot.options.net_scan_body;
    } else {
        body = [](Sender<NetScanResult> tx) { net_scan_job(std::move(tx)); };
    }
    return NetScanTask::spawn(std::string(kNetScanThreadName), kTaskLimit, slot.now(), std::move(body));
}

std::expected<ProbeTaskHandle, std::string> spawn_http_probe(const ScaleSlot& slot, ProbeRequest request) {
    std::function<void(HttpProbeContext)> job = slot.options.http_probe_body
                                                    ? slot.options.http_probe_body
                                                    : std::function<void(HttpProbeContext)>(http_probe_job);
    return ProbeTaskHandle::spawn(
        std::string(kProbeThreadName), kTaskLimit, slot.now(),
        [request = std::move(request), job = std::move(job)](Sender<ProbeOutcome> tx) mutable {
            job(HttpProbeContext{std::move(request), std::move(tx)});
        });
}

std::expected<ExportTask, std::string> spawn_log_export(const ScaleSlot& slot, ExportRequest request, ExportJob job) {
    return ExportTask::spawn(std::string(kExportThreadName), kTaskLimit, slot.now(),
                             [request = std::move(request), job = std::move(job)](Sender<ExportResult> tx) mutable {
                                 (void)tx.try_send(job(std::move(request)));
                             });
}

void start_com_scan(ScaleSlot& slot) {
    // The timestamp is updated even when a scan is already running and no new one starts.
    slot.last_com_scan = slot.now();
    if (slot.com_scan_running) return;
    slot.com_scan_running = true;
    auto task = spawn_com_scan(slot);
    if (task) {
        slot.com_scan_task = std::move(*task);
        return;
    }
    // A spawn failure clears the running flag and is fed to apply_port_list like a failed scan.
    slot.com_scan_running = false;
    apply_port_list(slot, std::unexpected(task.error()));
}

void start_net_scan(ScaleSlot& slot) {
    // Unlike the COM scan, last_net_scan moves only when a spawn is attempted, not while a scan is
    // pending or after a fatal error.
    if (slot.net_scan_task || slot.fatal_error) return;
    slot.last_net_scan = slot.now();
    auto task = spawn_net_scan(slot);
    if (task) {
        slot.net_scan_task = std::move(*task);
        return;
    }
    log_event(slot, task.error(), LogLevel::Warning);
}

void poll_background_jobs(ScaleSlot& slot) {
    const MonoInstant now = slot.now();

    if (slot.net_scan_task) {
        // On a timeout the task is kept and only a warning is logged, so a late result is still
        // taken below.
        std::visit(Overload{
                       [](TaskRunning) {},
                       [&](TaskTimedOutNow) {
                           log_event(slot,
                                         "Ağ adresi taraması süre sınırını aştı; arayüz çalışmaya devam "
                                         "ediyor.",
                                         LogLevel::Warning);
                       },
                       [&](std::expected<NetScanResult, std::string> r) {
                           slot.net_scan_task.reset();
                           if (!r) {
                               log_event(slot, r.error(), LogLevel::Warning);
                               return;
                           }
                           slot.fleet->primary_ipv4 = r->primary;
                           slot.fleet->network_addresses = std::move(r->addresses);
                       },
                   },
                   slot.net_scan_task->poll(now));
    }

    if (slot.com_scan_task) {
        std::visit(Overload{
                       [](TaskRunning) {},
                       [&](TaskTimedOutNow) {
                           log_event(slot,
                                         "COM taraması süre sınırını aştı. Sürücü yanıtı beklenirken yeni "
                                         "tarama başlatılmayacak.",
                                         LogLevel::Warning);
                       },
                       [&](std::expected<PortListResult, std::string> r) {
                           slot.com_scan_task.reset();
                           slot.com_scan_running = false;
                           // A scan error is passed on as an error PortListResult rather than
                           // logged here.
                           apply_port_list(slot, r ? std::move(*r) : PortListResult(std::unexpected(r.error())));
                       },
                   },
                   slot.com_scan_task->poll(now));
    }

    if (slot.probe_task) {
        std::visit(Overload{
                       [](TaskRunning) {},
                       [&](TaskTimedOutNow) {
                           // Outcomes are shown only if the HTTP generation has not changed since
                           // the probe started, so a probe of a replaced server is dropped.
                           if (slot.probe_task->probe_generation == slot.http.generation) {
                               slot.probe_outcome =
                                   ProbeOutcome{false,
                                                "Bağlantı testi süre sınırını aştı; işlem bitene kadar yeniden "
                                                "başlatılamaz."};
                           }
                       },
                       [&](std::expected<ProbeOutcome, std::string> r) {
                           // The generation is read before the reset destroys the task that holds
                           // it.
                           const std::uint64_t generation = slot.probe_task->probe_generation;
                           slot.probe_task.reset();
                           if (generation == slot.http.generation)
                               slot.probe_outcome = r ? std::move(*r) : ProbeOutcome{false, r.error()};
                       },
                   },
                   slot.probe_task->task.poll(now));
    }

    if (slot.export_task) {
        std::visit(Overload{
                       [](TaskRunning) {},
                       [&](TaskTimedOutNow) {
                           // A timed-out export shows an error while the task is kept; a late
                           // result from it overwrites this state.
                           slot.export_state =
                               ExportResult(std::unexpect,
                                            "Dışa aktarma süre sınırını aştı. Disk işlemi bitene kadar yeniden "
                                            "başlatılamaz; dosya daha sonra oluşabilir.");
                       },
                       [&](std::expected<ExportResult, std::string> r) {
                           slot.export_task.reset();
                           slot.export_state = r ? std::move(*r) : ExportResult(std::unexpect, r.error());
                       },
                   },
                   slot.export_task->poll(now));
    }

    if (slot.serial.stopping) {
        // The measurement state is reset on every poll while the serial worker is stopping, not
        // only once.
        reset_measurement_state(slot);
        if (finish_stop(slot, slot.serial, kSerialThreadName,
                        "Seri sürücü henüz durmadı. Arayüz çalışır; COM portu serbest bırakılana kadar "
                        "korunur ve yeni bağlantı başlatılmaz.")) {
            handle_stop_completed(slot, WorkerKind::Serial, slot.serial.generation);
        }
    }
    if (slot.http.stopping) {
        if (finish_stop(slot, slot.http, "http",
                        "HTTP işlemi henüz durmadı. Arayüz çalışır; port serbest bırakılana kadar korunur ve "
                        "yeni sunucu başlatılmaz.")) {
            handle_stop_completed(slot, WorkerKind::Http, slot.http.generation);
        }
    }

    // Once a fatal error is set, stops still complete above but no worker starts again.
    if (slot.fatal_error) return;
    if (retry_due(slot, slot.serial)) {
        // retry_at is cleared before the start so the same retry can never fire twice.
        slot.serial.retry_at.reset();
        start_serial_worker(slot);
    }
    if (retry_due(slot, slot.http)) {
        slot.http.retry_at.reset();
        start_http_server(slot);
    }
}

WorkerLifecycle& lifecycle(ScaleSlot& slot, WorkerKind worker) {
    return worker == WorkerKind::Serial ? slot.serial : slot.http;
}

void schedule_retry(ScaleSlot& slot, WorkerKind worker) {
    const bool serial = worker == WorkerKind::Serial;
    if (slot.fatal_error) return;
    WorkerLifecycle& w = lifecycle(slot, worker);
    // Serial retries also need auto_reconnect in the saved settings; HTTP retries need only
    // wanted.
    if (!w.wanted || (serial && !slot.saved.auto_reconnect)) return;

    auto& since = w.up_since;
    auto& attempts = w.retry_attempts;
    auto& due = w.retry_at;
    const std::string_view who = serial ? "Seri bağlantı" : "HTTP sunucusu";
    const MonoInstant now = slot.now();

    // Example: a failure 75 s after connecting resets attempts to 0. up_since is cleared, so a
    // failure before the next connect keeps counting.
    if (since && whole_seconds(now - *since) >= kRetryCountingResetAfter) attempts = 0;
    since.reset();

    // Attempts 0, 1 and 2 wait 1, 2 and 4 s. At 3, automatic retries stop and retry_at is cleared.
    if (attempts > 2) {
        due.reset();
        log_event(slot,
                  fmt::format("{} art arda başarısız oldu; otomatik denemeler durduruldu. Nedeni kontrol edip "
                              "bağlantıyı yeniden başlatın.",
                              who),
                  LogLevel::Warning);
        return;
    }
    due = now + std::chrono::seconds(1u << attempts);
    attempts += 1;
    log_event(slot, fmt::format("{} güvenli biçimde yeniden denenecek; en fazla üç deneme yapılır.", who),
              LogLevel::Warning);
}

void start_http_probe(ScaleSlot& slot) {
    // A probe needs a bound port and running settings: it targets the running host on the port
    // actually bound.
    if (slot.probe_task || slot.http.stopping || slot.fatal_error || !slot.bound_http_port || !slot.http.running)
        return;
    ProbeRequest request{slot.http.running->http_host, *slot.bound_http_port};
    // The previous outcome is cleared so that an old result is not shown while the new probe runs.
    slot.probe_outcome.reset();
    auto task = spawn_http_probe(slot, std::move(request));
    if (task) {
        slot.probe_task = ProbeTask{std::move(*task), slot.http.generation};
        return;
    }
    // A spawn failure is shown as a failed probe outcome.
    slot.probe_outcome = ProbeOutcome{false, task.error()};
}

}  // namespace kantar
