// The scale's background tasks ("com-tarama", "ag-tarama", "http-tani",
// "log-disa-aktar"), their per-frame poll with the stop joins and the due
// retries, and the retry policy of workers that failed.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/controller/scale_slot.hpp"

namespace kantar {

inline constexpr std::string_view kComScanThreadName = "com-tarama";
inline constexpr std::string_view kNetScanThreadName = "ag-tarama";
inline constexpr std::string_view kProbeThreadName = "http-tani";
inline constexpr std::string_view kExportThreadName = "log-disa-aktar";

enum class WorkerKind : std::uint8_t { Serial, Http };

// Starts "com-tarama" with the slot's body (the real listing unless a test swapped it).
[[nodiscard]] std::expected<ComScanTask, std::string> spawn_com_scan(const ScaleSlot& slot);
std::expected<NetScanTask, std::string> spawn_net_scan(const ScaleSlot& slot);
[[nodiscard]] std::expected<ProbeTaskHandle, std::string> spawn_http_probe(const ScaleSlot& slot, ProbeRequest request);

// What the export task writes: the folder, the file name and the content.
struct ExportRequest {
    std::filesystem::path folder;
    std::string file_name;
    std::string content;
};
// The export body: writes the file and returns its path or the error text;
// it runs on the task thread (log_export_job of logs.hpp is the real one).
using ExportJob = std::function<ExportResult(ExportRequest)>;
[[nodiscard]] std::expected<ExportTask, std::string> spawn_log_export(const ScaleSlot& slot, ExportRequest request,
                                                                      ExportJob job);

// Scale 1's scan starts (construction and the fleet's periodic scans): set
// the instant, refuse a second task of the kind, report a failed start.
void start_com_scan(ScaleSlot& slot);
void start_net_scan(ScaleSlot& slot);

// Once before and once after each frame's draining.
void poll_background_jobs(ScaleSlot& slot);
// Whether and when a failed worker starts again: 1, 2, 4 s, three times at
// most, counting afresh after a run of 60 s.
void schedule_retry(ScaleSlot& slot, WorkerKind worker);
WorkerLifecycle& lifecycle(ScaleSlot& slot, WorkerKind worker);
// The self-test of the running HTTP server.
void start_http_probe(ScaleSlot& slot);

}  // namespace kantar
