#include "serial/port/serial_line_windows.hpp"

#include <algorithm>
#include <thread>

#include "common/os_error.hpp"

namespace kantar::serial_win {

void fill_dcb(DCB& dcb, const SerialPortSettings& s) {
    // Any rate goes to the driver as it is; one that it cannot set makes
    // SetCommState fail with its reason.
    dcb.BaudRate = s.baud_rate;
    dcb.fBinary = TRUE;
    dcb.ByteSize = static_cast<BYTE>(std::clamp<int>(s.data_bits, 5, 8));
    dcb.fParity = s.parity != SerialParity::None;
    dcb.Parity = s.parity == SerialParity::Odd ? ODDPARITY : s.parity == SerialParity::Even ? EVENPARITY : NOPARITY;
    dcb.StopBits = s.stop_bits == SerialStopBits::Two ? TWOSTOPBITS : ONESTOPBIT;
    const bool hardware = s.flow_control == SerialFlowControl::Hardware;
    const bool software = s.flow_control == SerialFlowControl::Software;
    dcb.fOutxCtsFlow = hardware;
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    // Some indicators and port-powered converters send nothing while DTR is
    // low, and the last program may have left it low.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = software;
    dcb.fInX = software;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    // Nothing else may change or stop the byte stream: with fAbortOnError a
    // line error would fail every read until someone clears it.
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
}

std::string open_error_text(DWORD error) {
    if (error == ERROR_ACCESS_DENIED) {
        return system_error_text(ERROR_BUSY) + " (" + system_error_text(ERROR_ACCESS_DENIED) + ")";
    }
    return system_error_text(static_cast<int>(error));
}

SerialReadError aborted_read_error(bool cleared, DWORD clear_error) {
    using Kind = SerialReadError::Kind;
    if (!cleared) return SerialReadError{Kind::Other, system_error_text(static_cast<int>(clear_error))};
    return SerialReadError{Kind::Interrupted, system_error_text(ERROR_OPERATION_ABORTED)};
}

SerialReadError recover_aborted_read(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    const bool cleared = ::ClearCommError(port, &errors, &status) != 0;
    auto error = aborted_read_error(cleared, cleared ? ERROR_SUCCESS : ::GetLastError());
    if (error.is_transient()) std::this_thread::sleep_for(kAbortedReadPause);
    return error;
}

}  // namespace kantar::serial_win
