// What the Windows serial layer shows without a device: its refusals. The
// reading road runs from the Linux side, which links a pty into the wine
// prefix as a COM port (the wine suite).
#include "serial/port/serial_port.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/os_error.hpp"

namespace kantar {
namespace {

TEST(WindowsSerialPort, OpenFailuresCarryTheSystemText) {
    SerialPortSettings s;
    s.port_name = "COM247";  // far above what any machine or test prefix has
    auto missing = SerialPort::open(s);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), system_error_text(ERROR_FILE_NOT_FOUND));

    s.port_name = "";
    EXPECT_FALSE(SerialPort::open(s));
}

TEST(WindowsSerialPort, ClosedPortReadsAnError) {
    SerialPort port;
    EXPECT_FALSE(port.is_open());
    std::uint8_t buffer[8];
    auto n = port.read(buffer);
    ASSERT_FALSE(n);
    EXPECT_FALSE(n.error().is_transient());
    EXPECT_FALSE(n.error().message.empty());
}

}  // namespace
}  // namespace kantar
