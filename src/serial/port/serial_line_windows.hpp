// The parts of the Win32 COM port that do not need a device: the DCB built
// from the settings, the open's error text and what an aborted read means.
// Kept apart from the reading so tests reach them without a port.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "serial/port/serial_port.hpp"

namespace kantar::serial_win {

// How long the reader rests after an aborted read that was not a hang-up, so
// a driver that answers every read that way cannot spin the worker.
inline constexpr std::chrono::milliseconds kAbortedReadPause{20};

// The line from the settings on top of what GetCommState returned (which is
// whatever the last program left). DTR and RTS are raised as Linux raises
// them at open; RTS goes to the driver when hardware flow control owns it.
void fill_dcb(DCB& dcb, const SerialPortSettings& settings);

// The text for a failed CreateFileW. A COM port another program holds gives
// ERROR_ACCESS_DENIED: shown as busy, as Linux shows it, with the system's
// own text after it.
std::string open_error_text(DWORD error);

// ReadFile gave ERROR_OPERATION_ABORTED and ClearCommError was asked next
// (`cleared`, and its error when it failed). A failing ClearCommError is the
// hang-up (an unplugged adapter); else the abort only means "read again".
SerialReadError aborted_read_error(bool cleared, DWORD clear_error);

// Does the above on the port and rests kAbortedReadPause when the read may go on.
SerialReadError recover_aborted_read(HANDLE port);

}  // namespace kantar::serial_win
