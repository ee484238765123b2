// The runtime state of one scale: its settings as edited and as saved, its
// serial worker and HTTP server with their generations, the channels their
// events arrive on, the shared measurement record, the file logger, the
// in-memory events and serial-data lists, background tasks, the pages' state
// and the state the whole fleet shares.
// Every operation on a slot runs on the GUI thread.
#pragma once

#include "common/version.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/controller/background_task.hpp"
#include "app/controller/clock.hpp"
#include "app/controller/log_entry.hpp"
#include "app/controller/page.hpp"
#include "app/controller/reservations.hpp"
#include "app/controller/save_apply.hpp"
#include "common/local_time.hpp"
#include "file_log/file_log.hpp"
#include "http/network_address.hpp"
#include "http/probe.hpp"
#include "worker_link/data_channel.hpp"
#include "worker_link/mailbox.hpp"
#include "measurement/measurement.hpp"
#include "serial/port/port_list.hpp"
#include "serial/worker/serial_worker.hpp"
#include "worker_link/worker_handle.hpp"
#include "settings/config.hpp"
#include "shell/tray.hpp"

namespace kantar {

inline constexpr std::string_view kStatusOff = "Kapalı";
inline constexpr std::string_view kNoDataText = "—";

// Result of the log export task: the written file or an error text.
using ExportResult = std::expected<std::filesystem::path, std::string>;

using ComScanTask = BackgroundTask<PortListResult>;
using NetScanTask = BackgroundTask<NetScanResult>;
using ProbeTaskHandle = BackgroundTask<ProbeOutcome>;
using ExportTask = BackgroundTask<ExportResult>;

struct ProbeTask {
    ProbeTaskHandle task;
    std::uint64_t probe_generation = 0;  // http_generation when the test started
};

// The last logged rejection reason and the repeats seen since its window began.
struct RejectionWindow {
    std::string reason;
    MonoInstant window_start{};
    std::uint64_t repeats = 0;
};

// What tests may swap: the clock, the bodies of the background tasks, the
// serial worker's presence listing. Empty bodies mean the real jobs.
struct ScaleSlotOptions {
    SharedClock clock;  // null: steady_clock
    std::function<void(Sender<PortListResult>)> com_scan_body;
    std::function<void(Sender<NetScanResult>)> net_scan_body;
    std::function<void(HttpProbeContext)> http_probe_body;
    SerialWorkerOptions serial_options;
};

// One worker as the controller drives it: used once for the serial worker
// and once for the HTTP server.
struct WorkerLifecycle {
    std::optional<WorkerHandle> handle;
    std::uint64_t generation = 0;   // events of older generations are ignored
    std::optional<Config> running;  // the settings it was started with
    std::string status{kStatusOff};
    bool wanted = false;  // retries only while wanted
    bool stopping = false;
    std::optional<std::string> stop_reason;  // set: the stop is a failure to retry
    std::optional<MonoInstant> stop_requested_at;
    std::optional<MonoInstant> retry_at;
    std::optional<MonoInstant> up_since;  // connected (serial) or listening (HTTP)
    std::uint8_t retry_attempts = 0;
};

// What every scale of a fleet shares: the tray icon with the exit request,
// the window's start-hidden request, the COM ports and network addresses the
// scans found, and start at login. Written on the GUI thread only.
struct FleetState {
    TrayHandle tray;
    bool start_hidden = false;
    bool exiting = false;
    bool hidden_notice_shown = false;
    std::uint64_t frame_count = 0;
    std::vector<std::string> port_list;
    PortDetails port_details;
    std::map<std::string, std::string> port_kernel_names;  // kernel name -> listed stable name
    std::vector<NetworkAddress> network_addresses;
    std::optional<Ipv4Address> primary_ipv4;
    std::expected<bool, std::string> autostart_state{false};
};

struct ScaleSlot {
    // Loads and repairs the settings, starts the file logger and logs the
    // opening lines; scale 1 also syncs start at login and starts both scans.
    // Never fails and starts no worker.
    ScaleSlot(std::uint64_t scale_id, bool test_profile, std::filesystem::path config_path,
              ScaleSlotOptions options = {});
    // Unless the fleet already shut it down: stop both workers, join them
    // against 0.5 s, close the file logger (reporting on stderr).
    ~ScaleSlot();
    ScaleSlot(const ScaleSlot&) = delete;
    ScaleSlot& operator=(const ScaleSlot&) = delete;

    MonoInstant now() const { return clock->now(); }

    // Identity and settings
    std::uint64_t scale_id = 0;
    std::filesystem::path config_path;
    bool test_profile = false;
    Config draft;
    Config saved;
    SaveApplyState apply;  // the last save and the apply it waits for

    // Serial worker and HTTP server
    WorkerLifecycle serial;
    WorkerLifecycle http;
    bool serial_restart = false;  // start again once the stop completed
    std::optional<std::uint64_t> stopping_http_generation;
    std::optional<std::uint16_t> bound_http_port;
    std::optional<std::uint16_t> held_http_port;
    std::optional<std::string> fatal_error;
    bool shut_down = false;

    // Shared with the worker threads
    SharedMeasurement measurement = std::make_shared<MeasurementMutex>();
    SharedFlag port_open = std::make_shared<std::atomic<bool>>(true);
    SharedStaleAfter stale_after = std::make_shared<std::atomic<std::uint64_t>>(5000);
    EventMailbox mailbox = new_event_mailbox();
    SerialDataChannel serial_data = new_packet_channel();
    FileLogHandle file_log;
    SharedReservations reservations = std::make_shared<ReservationTable>();

    // Measurement display and counters. The weight and the valid and invalid
    // packet counts are the measurement record's: the pages read them there.
    std::string sample_packet = "J 12345 kg";
    std::string last_raw_text{kNoDataText};
    std::string last_raw_hex{kNoDataText};
    std::string last_packet_text{kNoDataText};
    std::string last_packet_hex{kNoDataText};
    std::vector<std::uint8_t> last_packet_bytes;
    std::uint64_t packet_count = 0;
    std::optional<RejectionWindow> last_rejection;
    std::uint64_t overlong_lines = 0;
    std::uint64_t overlong_skipped = 0;
    std::optional<MonoInstant> last_overlong_report;
    std::uint64_t reported_dropped = 0;
    std::optional<MonoInstant> last_dropped_report;  // at most one report per 10 s
    std::uint64_t reported_lost_lines = 0;
    std::uint64_t dropped_serial_lines = 0;
    std::optional<LocalTime> event_time;

    // File-log trouble is summarised like every repeating warning: the first
    // report at once, then at most one per 10 s.
    std::optional<MonoInstant> last_lost_lines_report;
    std::optional<std::string> pending_file_log_error;
    std::optional<MonoInstant> last_file_log_error_report;

    // Lists, scan results and task state
    std::deque<LogEntry> events;           // newest first, at most 1,000
    std::deque<std::string> serial_lines;  // oldest first, at most 10,000
    std::optional<ProbeOutcome> probe_outcome;
    std::optional<ExportResult> export_state;
    std::optional<ComScanTask> com_scan_task;
    std::optional<NetScanTask> net_scan_task;
    std::optional<ExportTask> export_task;
    std::optional<ProbeTask> probe_task;

    // What the pages keep, and what the whole fleet shares (one for every
    // slot of the fleet; a slot built alone has its own).
    PageState ui;
    std::shared_ptr<FleetState> fleet = std::make_shared<FleetState>();

    // Scans this slot started (scale 1: construction and the fleet's periodic ones)
    MonoInstant last_com_scan{};
    MonoInstant last_net_scan{};
    bool com_scan_running = false;

    // Test seams
    SharedClock clock;
    ScaleSlotOptions options;
};

// The draft differs from the saved settings.
inline bool has_unsaved_changes(const ScaleSlot& slot) { return slot.draft != slot.saved; }

// Joins both workers against `deadline` and writes the closing lines; runs
// once (the fleet's shutdown, or the destructor).
void shutdown_workers(ScaleSlot& slot, MonoInstant deadline);

// The destructor's work, callable on its own: nothing when already shut down.
void shutdown_on_drop(ScaleSlot& slot);

// The log folder of a slot: the standard one for a standard settings path,
// else "logs" (scale 1) or "<id>/logs" beside the settings file.
std::filesystem::path slot_log_dir(std::uint64_t scale_id, const std::filesystem::path& config_path);

// crash.log beside config.json, named in the unexpected-stop messages.
std::filesystem::path crash_log_path();

}  // namespace kantar
