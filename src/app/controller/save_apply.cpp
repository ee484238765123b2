/*
 * Checks and writes a slot's draft, makes it the saved settings, and keeps the apply state that
 * the feedback text is built from. save_and_apply and apply_saved_settings both end in
 * start_apply, which picks the first phase and stops the running workers whose settings changed so
 * they start again. Later worker events call apply_worker_up, apply_serial_retrying,
 * end_apply_retry or fail_pending_apply, which move the phase from Applying to Applied, Retrying
 * or Failed. They clear the serial_pending and http_pending flags along the way. Every function
 * here reads or writes slot.apply.
 */
#include "app/controller/save_apply.hpp"

#include <utility>

#include <fmt/format.h>

#include "app/controller/logs.hpp"
#include "app/controller/scale_slot.hpp"
#include "app/controller/tasks.hpp"
#include "app/controller/worker_control.hpp"
#include "common/try.hpp"
#include "common/utf8_path.hpp"
#include "settings/checks.hpp"
#include "settings/config_file.hpp"
#include "settings/paths.hpp"

namespace kantar {

namespace {
constexpr std::string_view kRetryingFeedbackLead = "Kaydedildi; seri port açılamadı, yeniden deneniyor";

// Returns a reference so callers can test and clear the flag in one step with std::exchange.
bool& pending_of(SaveApplyState& state, WorkerKind kind) {
    return kind == WorkerKind::Serial ? state.serial_pending : state.http_pending;
}

// The checks run in order and the first error wins. Serial fields come first, then auto-start
// without a port, then HTTP fields, and port conflicts last, so a bad field is reported before any
// conflict.
std::optional<std::string> check_draft(const ScaleSlot& slot) {
    const Config& d = slot.draft;
    if (auto e = validate_serial_settings(d)) return e;
    if (d.auto_start_serial && d.port_name.empty()) return std::string("Otomatik seri bağlantı için COM portu seçin.");
    if (auto e = validate_http_settings(d)) return e;
    return check_port_conflicts(slot, d);
}

[[nodiscard]] std::expected<void, std::string> write_settings(const ScaleSlot& slot) {
    // The default settings path is written through save_config_at_default_path. Any other path,
    // such as a test or second-scale file, goes through save_config.
    if (slot.config_path == config_file_path()) {
        KANTAR_TRY(save_config_at_default_path(slot.draft));
        return {};
    }
    return save_config(slot.config_path, slot.draft);
}

// Restarts the running workers whose settings differ from the saved ones
// (only with apply) and sets the apply state the feedback text reads.
void start_apply(ScaleSlot& slot, bool apply) {
    // A restart needs apply, a running worker and settings that differ from the new saved ones.
    // For HTTP only host or port count, so other changes leave the server running.
    const bool serial_restart =
        apply && slot.serial.running && !serial_settings_equal(*slot.serial.running, slot.saved);
    const bool http_restart =
        apply && slot.http.running &&
        (slot.http.running->http_host != slot.saved.http_host || slot.http.running->http_port != slot.saved.http_port);

    slot.apply.detail.clear();
    // The phase is Applying when a restart follows. Otherwise it is Applied when both workers have
    // handles, and Idle when a link is closed. Example: apply=false with both workers up gives
    // Applied; the same with only the serial worker up gives Idle.
    if (serial_restart || http_restart) {
        slot.apply.phase = ApplyPhase::Applying;
    } else if (slot.serial.handle && slot.http.handle) {
        slot.apply.phase = ApplyPhase::Applied;
    } else {
        slot.apply.phase = ApplyPhase::Idle;
    }

    // serial_pending is set before the stop so that the restarted worker's up event can complete
    // the apply.
    if (serial_restart && slot.serial.handle) {
        slot.apply.serial_pending = true;
        stop_serial_worker(slot, AfterStop::StartAgain);
    }
    if (http_restart && slot.http.handle) stop_http_server(slot, AfterStop::StartAgain);
}
}  // namespace

bool save_and_apply(ScaleSlot& slot, bool apply) {
    // The call is refused with nothing changed, last_save included, while either worker is
    // stopping or after a fatal error.
    if (slot.serial.stopping || slot.http.stopping || slot.fatal_error) return false;

    std::optional<std::string> error = check_draft(slot);
    if (!error) {
        if (auto written = write_settings(slot); !written) error = written.error();
    }
    // A failed check or write leaves saved untouched. last_save records the draft together with
    // the error.
    if (error) {
        // The page shows the error instead of an apply text.
        slot.apply.phase = ApplyPhase::Idle;
        slot.apply.detail.clear();
        log_event(slot, *error, LogLevel::Error);
        slot.apply.last_save = SaveRecord{slot.draft, std::unexpected(*error)};
        return false;
    }

    // These steps run only after the file was written. stale_after is stored with release order
    // because worker threads read it.
    slot.saved = slot.draft;
    slot.stale_after->store(slot.draft.stale_after_ms, std::memory_order_release);
    set_file_log_options(slot.file_log, slot.draft.file_log_serial, slot.draft.log_retention_days);
    log_event(slot, fmt::format("Ayarlar kaydedildi: {}", path_to_utf8(slot.config_path)), LogLevel::Info);

    start_apply(slot, apply);
    // On success the outcome holds the path that was written.
    slot.apply.last_save = SaveRecord{slot.draft, slot.config_path};
    return true;
}

void apply_saved_settings(ScaleSlot& slot) {
    if (slot.serial.stopping || slot.http.stopping || slot.fatal_error) return;
    start_apply(slot, true);
}

std::string apply_feedback_text(const SaveApplyState& state) {
    switch (state.phase) {
        case ApplyPhase::Idle: return "Ayarlar kaydedildi; kapalı bağlantılar açıldığında uygulanacak.";
        case ApplyPhase::Applying: return "Ayarlar kaydedildi; bağlantılar uygulanıyor…";
        case ApplyPhase::Applied: return "Ayarlar kaydedildi ve uygulandı.";
        // Retrying joins the fixed lead with the worker's own message. Failed returns detail as
        // the whole text.
        case ApplyPhase::Retrying: return fmt::format("{}: {}", kRetryingFeedbackLead, state.detail);
        case ApplyPhase::Failed: return state.detail;
    }
    // Reached only for a value outside the listed phases; it gives an empty text.
    return {};
}

bool apply_failed(const SaveApplyState& state) {
    return state.phase == ApplyPhase::Retrying || state.phase == ApplyPhase::Failed;
}

void apply_worker_up(ScaleSlot& slot, WorkerKind kind) {
    SaveApplyState& a = slot.apply;
    const bool other_pending = kind == WorkerKind::Serial ? a.http_pending : a.serial_pending;
    // This worker's pending flag is always cleared. The phase becomes Applied only if the flag was
    // set, the other worker is not awaited and no failure was reported. Example: both awaited,
    // serial up gives Applying, then HTTP up gives Applied.
    if (std::exchange(pending_of(a, kind), false) && !other_pending && !apply_failed(a)) a.phase = ApplyPhase::Applied;
    // Only the retry notice itself turns to success on the connect.
    if (kind == WorkerKind::Serial && a.phase == ApplyPhase::Retrying) {
        // If HTTP is still awaited, end_apply_retry keeps the retry notice as Failed text;
        // otherwise the connect completes the apply.
        if (other_pending)
            end_apply_retry(slot);
        else
            a.phase = ApplyPhase::Applied;
    }
}

void apply_serial_retrying(ScaleSlot& slot, std::string_view message) {
    // Only an awaited serial worker counts. Clearing the flag leaves any later connect to the
    // Retrying branch of apply_worker_up.
    if (!slot.apply.serial_pending) return;
    slot.apply.phase = ApplyPhase::Retrying;
    slot.apply.detail = message;
    slot.apply.serial_pending = false;
}

void end_apply_retry(ScaleSlot& slot) {
    if (slot.apply.phase != ApplyPhase::Retrying) return;
    // detail must be built while the phase is still Retrying, because apply_feedback_text reads
    // the phase to produce the lead and message. Swapping these lines would return only the old
    // detail.
    slot.apply.detail = apply_feedback_text(slot.apply);
    slot.apply.phase = ApplyPhase::Failed;
}

void fail_pending_apply(ScaleSlot& slot, WorkerKind kind, std::string_view lead, std::string_view reason) {
    // This is a no-op unless that worker was awaited, and the flag is cleared either way.
    if (!std::exchange(pending_of(slot.apply, kind), false)) return;
    slot.apply.phase = ApplyPhase::Failed;
    slot.apply.detail = fmt::format("{}: {}", lead, reason);
}

}  // namespace kantar
