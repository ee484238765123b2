/*
 * Builds and tears down a ScaleSlot. The constructor loads and repairs the settings, makes draft
 * and saved equal, publishes stale_after, starts the file logger and logs the opening lines; scale
 * 1 also syncs start at login and starts both scans. Teardown goes through shutdown_on_drop: it
 * requests both stops, joins the workers via shutdown_workers against one 500 ms deadline and
 * closes the file logger. The shut_down flag makes that run once, whether the fleet or the
 * destructor calls first. The destructor also removes the slot from the shared reservation table.
 */
#include "app/controller/scale_slot.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "app/controller/event_pump.hpp"
#include "app/controller/logs.hpp"
#include "app/controller/tasks.hpp"
#include "app/controller/worker_control.hpp"
#include "common/utf8_path.hpp"
#include "settings/checks.hpp"
#include "settings/config_file.hpp"
#include "settings/paths.hpp"
#include "shell/autostart.hpp"

namespace kantar {

namespace {
constexpr auto kDropJoinDeadline = std::chrono::milliseconds(500);

// Separates labels with ", " and returns an empty string for an empty list.
std::string join_labels(const std::vector<std::string>& labels) {
    std::string out;
    for (const auto& l : labels) {
        if (!out.empty()) out += ", ";
        out += l;
    }
    return out;
}
}  // namespace

// A non-standard path puts logs beside the file. Example: scale 3 at /x/cfg.json gives /x/3/logs,
// while scale 1 at /x/cfg.json gives /x/logs.
std::filesystem::path slot_log_dir(std::uint64_t scale_id, const std::filesystem::path& config_path) {
    if (config_path == scale_config_path(scale_id)) return scale_log_dir(scale_id);
    if (scale_id == 1) return config_path.parent_path() / "logs";
    return config_path.parent_path() / path_from_utf8(std::to_string(scale_id)) / "logs";
}

std::filesystem::path crash_log_path() { return config_file_path().parent_path() / "crash.log"; }

ScaleSlot::ScaleSlot(std::uint64_t id, bool test_profile_flag, std::filesystem::path path,
                     ScaleSlotOptions slot_options)
    : scale_id(id), config_path(std::move(path)), test_profile(test_profile_flag) {
    options = std::move(slot_options);
    // The clock must be set here, before now() is first called below; without a test clock it
    // falls back to system_clock_source.
    clock = options.clock ? options.clock : system_clock_source();

    LoadedConfig loaded = load_config(config_path);
    // Repairs change only the loaded copy. The labels are logged as a warning further down, and
    // the file keeps its old values until a save.
    const std::vector<std::string> repaired = repair_loaded_config(loaded.config);
    draft = loaded.config;
    saved = draft;

    // Published with release order for the worker threads, which read it.
    stale_after->store(saved.stale_after_ms, std::memory_order_release);
    // Both scan timestamps start at the same instant.
    last_com_scan = now();
    last_net_scan = last_com_scan;

    file_log = start_file_log(slot_log_dir(scale_id, config_path), draft.file_log_serial, draft.log_retention_days);

    log_event(*this, fmt::format("Program açıldı (v{}).", kAppVersion), LogLevel::Info);

    // Only scale 1, and only outside the test profile, touches start at login. autostart_state
    // becomes whether an entry exists, or the read error's text.
    if (scale_id == 1 && !test_profile) {
        auto synced = sync_autostart();
        if (!synced) {
            log_event(*this, synced.error(), LogLevel::Warning);
        } else if (*synced) {
            log_event(*this, kAutostartMovedText, LogLevel::Info);
        }
        auto read = read_autostart();
        if (read) {
            fleet->autostart_state = read->has_value();
        } else {
            fleet->autostart_state = std::unexpected(read.error());
        }
    }

    if (loaded.warning) log_event(*this, *loaded.warning, LogLevel::Info);
    if (!repaired.empty()) {
        log_event(*this,
                  fmt::format("Ayar dosyasındaki geçersiz değerler düzeltildi: {}. Kaydet ve uygula ile "
                              "dosyaya yazılır.",
                              join_labels(repaired)),
                  LogLevel::Warning);
    }

    // Scans are started only by scale 1 and, unlike start at login, also under the test profile.
    if (scale_id == 1) {
        start_com_scan(*this);
        start_net_scan(*this);
    }
}

ScaleSlot::~ScaleSlot() {
    // Any exception from shutdown is swallowed here.
    try {
        shutdown_on_drop(*this);
    } catch (...) {
        // A destructor must not throw; the slot is going away either way.
    }
    // Removing this pointer keeps reservations_in_force from reading a destroyed slot through the
    // shared table.
    if (reservations) std::erase(reservations->scales, this);
}

void shutdown_workers(ScaleSlot& slot, MonoInstant deadline) {
    if (slot.shut_down) return;
    slot.shut_down = true;

    // Taking the handle out with exchange leaves none behind, so a later shutdown path never joins
    // the same worker twice.
    if (auto handle = std::exchange(slot.serial.handle, std::nullopt)) {
        if (auto text = join_worker_with_deadline(std::move(*handle), kSerialThreadName, deadline, *slot.clock))
            log_event(slot, *text, LogLevel::Error);
    }
    if (auto handle = std::exchange(slot.http.handle, std::nullopt)) {
        if (auto text = join_worker_with_deadline(std::move(*handle), "http", deadline, *slot.clock))
            log_event(slot, *text, LogLevel::Error);
    }
    // These run after the joins, so no worker writes to the measurement record or the counters
    // while they are reset and summarised.
    reset_measurement_state(slot);
    report_repeated_packet_errors(slot, true);
    if (slot.overlong_lines != 0) report_overlong_lines_now(slot);
    log_event(slot, "Program kapatıldı.", LogLevel::Info);
}

void shutdown_on_drop(ScaleSlot& slot) {
    if (slot.shut_down) return;
    // port_open is cleared before the stop requests so that the workers see it when they wake.
    slot.port_open->store(false, std::memory_order_release);
    if (slot.serial.handle) slot.serial.handle->request_stop();
    if (slot.http.handle) slot.http.handle->request_stop();
    // Both joins share one deadline of now plus 500 ms, so the whole wait is bounded rather than
    // the wait for each worker.
    shutdown_workers(slot, slot.now() + kDropJoinDeadline);
    // The file logger closes last, after the closing line was logged. Its own error can only go to
    // stderr.
    if (auto text = shutdown_file_log(slot.file_log)) {
        fmt::print(stderr, "Kantar {}: {}\n", slot.scale_id, *text);
        std::fflush(stderr);
    }
}

}  // namespace kantar
