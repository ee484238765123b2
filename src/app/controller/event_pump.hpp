// The per-frame pump of a scale: drains the mailbox and the serial-data
// channel within fixed limits, notices workers that ended on their own,
// reports losses, and dispatches every event onto the slot.
#pragma once

#include <string>
#include <variant>

#include "app/controller/scale_slot.hpp"
#include "app/controller/tasks.hpp"
#include "worker_link/events.hpp"

namespace kantar {

inline constexpr std::size_t kMailboxEventsPerFrame = 64;
inline constexpr std::size_t kSerialDataPerFrame = 500;

// True when a per-frame limit was reached (the fleet then asks for the next
// frame at once); always false for a scale whose controller was stopped.
bool poll_worker_events(ScaleSlot& slot);
void handle_worker_event(ScaleSlot& slot, EventEnvelope envelope);
// The end of a stop the controller asked for, once the thread of generation
// `generation` was joined: a restart, a retry after a failure, or off.
void handle_stop_completed(ScaleSlot& slot, WorkerKind kind, std::uint64_t generation);
// At most once per 10 s.
void report_overlong_lines(ScaleSlot& slot);
// Logs the overlong summary now, whatever the 10 s rule says.
void report_overlong_lines_now(ScaleSlot& slot);
// At most once per 10 s unless forced.
void report_repeated_packet_errors(ScaleSlot& slot, bool force);
void apply_port_list(ScaleSlot& slot, PortListResult result);

// The stop of a scale whose pump or page panicked: fatal_error, both
// workers stopped, the measurement reset, the text logged.
void stop_scale_after_panic(ScaleSlot& slot, const std::string& panic_text);

}  // namespace kantar
