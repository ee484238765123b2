// The termios record the port layer asks for; apart so a test can check the
// fields a pty refuses to keep (it forces CS8 and drops PARENB).
#pragma once

#include <termios.h>

#include "serial/port/serial_port.hpp"

namespace kantar::detail {

// Raw mode with the requested frame and flow control; the speed is left alone.
void fill_line_settings(termios& tio, const SerialPortSettings& settings);

}  // namespace kantar::detail
