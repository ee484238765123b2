// What the Windows serial layer shows without a device: its refusals, the
// line it asks the driver for and what its errors mean. The reading road
// runs from the Linux side, which links a pty into the wine prefix as a COM
// port (the wine suite).
#include "serial/port/serial_port.hpp"

#include "serial/port/serial_line_windows.hpp"

#include <gtest/gtest.h>

#include <chrono>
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

// GetCommState gives what the last program left: DTR and RTS low here. Both
// are raised, as Linux raises them at open, except that hardware flow control
// hands RTS to the driver.
TEST(WindowsSerialLine, DtrAndRtsAreRaisedUnlessHardwareFlowOwnsRts) {
    struct Case {
        SerialFlowControl flow;
        DWORD rts;
        bool cts;
        bool xon_xoff;
    };
    const Case cases[] = {
        {SerialFlowControl::None, RTS_CONTROL_ENABLE, false, false},
        {SerialFlowControl::Software, RTS_CONTROL_ENABLE, false, true},
        {SerialFlowControl::Hardware, RTS_CONTROL_HANDSHAKE, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flow));
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fOutxDsrFlow = TRUE;
        dcb.fAbortOnError = TRUE;
        SerialPortSettings s;
        s.baud_rate = 19200;
        s.data_bits = 7;
        s.parity = SerialParity::Even;
        s.stop_bits = SerialStopBits::Two;
        s.flow_control = c.flow;
        serial_win::fill_dcb(dcb, s);
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
        EXPECT_EQ(dcb.fRtsControl, c.rts);
        EXPECT_EQ(dcb.fOutxCtsFlow != 0, c.cts);
        EXPECT_EQ(dcb.fOutX != 0, c.xon_xoff);
        EXPECT_EQ(dcb.fInX != 0, c.xon_xoff);
        EXPECT_FALSE(dcb.fOutxDsrFlow);
        EXPECT_FALSE(dcb.fAbortOnError);
        EXPECT_EQ(dcb.BaudRate, 19200u);
        EXPECT_EQ(dcb.ByteSize, 7);
        EXPECT_EQ(dcb.Parity, EVENPARITY);
        EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    }
}

// A port another program holds: Windows answers "access denied", which is
// shown as busy (as the Linux layer shows EBUSY), the system's text after it.
// Other failures keep the system's text alone.
TEST(WindowsSerialLine, APortHeldElsewhereReadsAsBusy) {
    EXPECT_EQ(serial_win::open_error_text(ERROR_ACCESS_DENIED),
              system_error_text(ERROR_BUSY) + " (" + system_error_text(ERROR_ACCESS_DENIED) + ")");
    EXPECT_NE(system_error_text(ERROR_BUSY), system_error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(serial_win::open_error_text(ERROR_FILE_NOT_FOUND), system_error_text(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(serial_win::open_error_text(ERROR_SHARING_VIOLATION), system_error_text(ERROR_SHARING_VIOLATION));
}

// An aborted read: a failing ClearCommError after it is the hang-up, a
// working one means "read again" (after a rest, so it cannot spin).
TEST(WindowsSerialLine, AnAbortedReadIsAHangUpOnlyWhenTheErrorsCannotBeCleared) {
    const auto gone = serial_win::aborted_read_error(false, ERROR_NOT_READY);
    EXPECT_EQ(gone.kind, SerialReadError::Kind::Other);
    EXPECT_FALSE(gone.is_transient());
    EXPECT_EQ(gone.message, system_error_text(ERROR_NOT_READY));

    const auto again = serial_win::aborted_read_error(true, ERROR_SUCCESS);
    EXPECT_EQ(again.kind, SerialReadError::Kind::Interrupted);
    EXPECT_TRUE(again.is_transient());
    EXPECT_EQ(again.message, system_error_text(ERROR_OPERATION_ABORTED));
    EXPECT_GT(serial_win::kAbortedReadPause, std::chrono::milliseconds(0));

    // On a handle that is no port ClearCommError fails: the hang-up, at once.
    const auto start = std::chrono::steady_clock::now();
    const auto closed = serial_win::recover_aborted_read(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(closed.is_transient());
    EXPECT_EQ(closed.message, system_error_text(ERROR_INVALID_HANDLE));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kantar
