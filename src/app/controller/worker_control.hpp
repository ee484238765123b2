// Starting and stopping a scale's serial worker and HTTP server: the checks
// before a start (ports of other scales, settings), generations, status
// texts, the measurement reset, and joins that never wait without bound.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/controller/clock.hpp"
#include "app/controller/reservations.hpp"
#include "worker_link/worker_handle.hpp"
#include "settings/config.hpp"

namespace kantar {

struct ScaleSlot;
struct WorkerLifecycle;

// What a stopped worker does once its stop has completed.
enum class AfterStop : std::uint8_t { StayOff, StartAgain };

void start_serial_worker(ScaleSlot& slot);
// StartAgain: the restart of an apply or a reconnect.
void stop_serial_worker(ScaleSlot& slot, AfterStop after);
inline constexpr std::string_view kSerialApplyFailedText = "Kaydedildi, seri bağlantıya uygulanamadı";
inline constexpr std::string_view kHttpServerApplyFailedText = "Kaydedildi, HTTP sunucusuna uygulanamadı";
inline constexpr std::string_view kHttpLinkApplyFailedText = "Kaydedildi, HTTP bağlantısına uygulanamadı";

// The common tail of a refused or failed serial start.
void report_serial_start_failure(ScaleSlot& slot, const std::string& text);
void start_http_server(ScaleSlot& slot);
// StartAgain: the restart of an apply.
void stop_http_server(ScaleSlot& slot, AfterStop after);
// Clears the port-open flag and, when the record's lock is free, its broken
// mark and its live part, or the whole record before a new serial worker.
enum class MeasurementReset : std::uint8_t { LivePart, Whole };
void reset_measurement_state(ScaleSlot& slot, MeasurementReset what = MeasurementReset::LivePart);

// The first conflict of `config` with another scale's reserved COM or HTTP
// port; nothing when the ports are free. COM ports
// conflict by name and by the device their names lead to.
[[nodiscard]] std::optional<std::string> check_port_conflicts(const ScaleSlot& slot, const Config& config);
std::vector<std::uint16_t> reserved_http_ports(std::span<const Reservation> entries, std::uint64_t scale_id);
// COM port names as this platform compares them: COM names ignore ASCII
// case on Windows, device paths on Linux are case-sensitive.
bool same_com_port(std::string_view a, std::string_view b);
// The name is among the ports of the fleet's last scan, under its listed
// name or, for a port listed by its stable link, under the kernel's name kept
// beside it. (The serial worker's own presence check, is_port_listed, lists
// the ports afresh and compares the name exactly.)
bool listed_in_port_scan(const ScaleSlot& slot, std::string_view name);

struct JoinResult {
    enum class State : std::uint8_t { NotFinished, Finished, Crashed };
    State state = State::NotFinished;
    std::string crash_text;  // only for Crashed

    bool finished() const { return state != State::NotFinished; }
};

// Never waits: a thread still running leaves the handle as it was.
// `thread_name` names the thread in the crash text ("adsız" when empty).
JoinResult try_join_worker(WorkerHandle& handle, std::string_view thread_name);

// Sets the stop flag and polls until the thread ends or `deadline` passes
// on `clock` (or as much steady time as it was ahead at the call); a thread
// still running then is left behind (detached) with the time-out text. The
// crash or time-out text, else nothing.
[[nodiscard]] std::optional<std::string> join_worker_with_deadline(WorkerHandle handle, std::string_view thread_name,
                                                                   MonoInstant deadline, const ClockSource& clock);

}  // namespace kantar
