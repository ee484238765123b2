#include "app/controller/save_apply.hpp"

#include <fmt/format.h>

#include "app/controller/logs.hpp"
#include "app/controller/worker_control.hpp"
#include "common/try.hpp"
#include "common/utf8_path.hpp"
#include "settings/checks.hpp"
#include "settings/config_file.hpp"
#include "settings/paths.hpp"

namespace kantar {

namespace {
std::optional<std::string> check_draft(const ScaleSlot& slot) {
    const Config& d = slot.draft;
    if (auto e = validate_serial_settings(d)) return e;
    if (d.auto_start_serial && d.port_name.empty()) return std::string("Otomatik seri bağlantı için COM portu seçin.");
    if (auto e = validate_http_settings(d)) return e;
    return check_port_conflicts(slot, d);
}

[[nodiscard]] std::expected<void, std::string> write_settings(const ScaleSlot& slot) {
    if (slot.config_path == config_file_path()) {
        KANTAR_TRY(save_config_at_default_path(slot.draft));
        return {};
    }
    return save_config(slot.config_path, slot.draft);
}
}  // namespace

bool save_and_apply(ScaleSlot& slot, bool apply) {
    if (slot.serial.stopping || slot.http.stopping || slot.fatal_error) return false;

    std::optional<std::string> error = check_draft(slot);
    if (!error) {
        if (auto written = write_settings(slot); !written) error = written.error();
    }
    if (error) {
        slot.save_feedback.reset();
        slot.serial_apply_retrying = false;
        log_event(slot, *error, LogLevel::Error);
        slot.last_save = SaveRecord{slot.draft, std::unexpected(*error)};
        return false;
    }

    slot.saved = slot.draft;
    slot.stale_after->store(slot.draft.stale_after_ms, std::memory_order_release);
    set_file_log_options(slot.file_log, slot.draft.file_log_serial, slot.draft.log_retention_days);
    log_event(slot, fmt::format("Ayarlar kaydedildi: {}", path_to_utf8(slot.config_path)), LogLevel::Info);

    const bool serial_restart =
        apply && slot.serial.running && !serial_settings_equal(*slot.serial.running, slot.saved);
    const bool http_restart =
        apply && slot.http.running &&
        (slot.http.running->http_host != slot.saved.http_host || slot.http.running->http_port != slot.saved.http_port);

    slot.apply_failed = false;
    slot.serial_apply_retrying = false;

    if (serial_restart || http_restart) {
        slot.save_feedback = "Ayarlar kaydedildi; bağlantılar uygulanıyor…";
    } else if (slot.serial.handle && slot.http.handle) {
        slot.save_feedback = "Ayarlar kaydedildi ve uygulandı.";
    } else {
        slot.save_feedback = "Ayarlar kaydedildi; kapalı bağlantılar açıldığında uygulanacak.";
    }

    if (serial_restart && slot.serial.handle) {
        slot.serial.apply_pending = true;
        stop_serial_worker(slot, AfterStop::StartAgain);
    }
    if (http_restart && slot.http.handle) stop_http_server(slot, AfterStop::StartAgain);

    slot.last_save = SaveRecord{slot.draft, slot.config_path};
    return true;
}

}  // namespace kantar
