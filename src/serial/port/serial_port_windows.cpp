// COM ports through the Win32 communications calls: CreateFileW on
// \\.\COMn, the line from a DCB, and overlapped ReadFile with COMMTIMEOUTS
// that return the first bytes of a burst within a few ms. The thread sleeps
// in one WaitForMultipleObjects on the read, the stop and the broken mark.
#include "serial/port/serial_port.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "common/os_error.hpp"
#include "common/stop_signal.hpp"
#include "common/unique_handle_windows.hpp"
#include "common/utf16.hpp"
#include "serial/port/serial_line_windows.hpp"

namespace kantar {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Once a burst has begun, a gap this long ends the read: a telegram comes in
// one piece or a few, and a stream still fills the 64-byte chunk.
constexpr DWORD kIntervalMs = 5;
// A stop or mark without an event is looked at this often.
constexpr milliseconds kFlagSlice{100};
// Below INFINITE; a longer wait ends as a time-out and the caller waits again.
constexpr milliseconds kLongestWait{24 * 60 * 60 * 1000};

std::string last_error_text() { return system_error_text(static_cast<int>(::GetLastError())); }

// "COM5" and "COM12" alike go through the device namespace: the plain
// names stop at COM9.
std::wstring device_path(const std::string& name) {
    const std::wstring wide = widen_utf8(name);
    if (wide.starts_with(L"\\\\.\\") || wide.starts_with(L"\\\\?\\")) return wide;
    return L"\\\\.\\" + wide;
}

// The interval alone, no total time-out: a read waits for the first byte as
// long as it takes and ends a few ms after the burst; the wait around it
// keeps the time. No MAXDWORD intervals: wine then waits the whole constant
// even with data waiting.
bool set_read_timeouts(HANDLE h) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = kIntervalMs;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 1000;
    return ::SetCommTimeouts(h, &t) != 0;
}

}  // namespace

// The port and the event its reads complete on. No read is left pending
// between calls, so the buffer and OVERLAPPED of one never outlive it.
struct SerialPort::Owner {
    UniqueHandle port;
    UniqueHandle read_done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

SerialPort::SerialPort() noexcept = default;
SerialPort::SerialPort(std::unique_ptr<Owner> owner, std::chrono::milliseconds timeout) noexcept
    : owner_(std::move(owner)), timeout_(timeout) {}
SerialPort::SerialPort(SerialPort&&) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&&) noexcept = default;
SerialPort::~SerialPort() = default;
void SerialPort::close() { owner_.reset(); }

std::expected<SerialPort, std::string> SerialPort::open(const SerialPortSettings& settings) {
    // No sharing: Windows itself refuses a COM port that is open elsewhere
    // (ERROR_ACCESS_DENIED).
    UniqueHandle port(::CreateFileW(device_path(settings.port_name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!port.valid()) return std::unexpected(serial_win::open_error_text(::GetLastError()));
    const HANDLE h = port.get();
    auto fail = [&port](DWORD err) {
        port.reset();
        return std::unexpected(system_error_text(static_cast<int>(err)));
    };
    if (settings.baud_rate == 0) return fail(ERROR_INVALID_PARAMETER);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) return fail(::GetLastError());  // also refuses what is no port
    serial_win::fill_dcb(dcb, settings);
    if (!::SetCommState(h, &dcb)) return fail(::GetLastError());
    if (!set_read_timeouts(h)) return fail(::GetLastError());
    return SerialPort(std::make_unique<Owner>(std::move(port)), settings.read_timeout);
}

std::expected<std::size_t, SerialReadError> SerialPort::read(std::span<std::uint8_t> buffer) {
    return read_or_wake(buffer, std::clamp(timeout_, milliseconds(0), milliseconds(60'000)), nullptr);
}

std::expected<std::size_t, SerialReadError> SerialPort::read_or_wake(std::span<std::uint8_t> buffer,
                                                                     milliseconds timeout, const StopSignal* wake,
                                                                     const StopSignal* other_wake) {
    using Kind = SerialReadError::Kind;
    if (!owner_) return std::unexpected(SerialReadError{Kind::Other, system_error_text(ERROR_INVALID_HANDLE)});
    const HANDLE h = owner_->port.get();
    const HANDLE done = owner_->read_done.get();
    if (!owner_->read_done.valid())
        return std::unexpected(SerialReadError{Kind::Other, system_error_text(ERROR_INVALID_HANDLE)});
    const bool endless = timeout.count() < 0;
    const auto deadline = Clock::now() + (endless ? milliseconds(0) : std::min(timeout, kLongestWait));
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));

    // The wait set: the read first, then each signal's event; a signal
    // without one is looked at in slices.
    std::array<HANDLE, 3> handles{done};
    DWORD count = 1;
    bool sliced = false;
    for (const StopSignal* signal : {wake, other_wake}) {
        if (!signal) continue;
        if (void* event = signal->wait_event())
            handles[count++] = static_cast<HANDLE>(event);
        else
            sliced = true;
    }
    const auto signalled = [&] {
        return (wake && wake->load(std::memory_order_acquire)) ||
               (other_wake && other_wake->load(std::memory_order_acquire));
    };
    if (signalled()) return std::size_t{0};

    ::ResetEvent(done);
    OVERLAPPED request{};
    request.hEvent = done;
    DWORD got = 0;
    DWORD read_error = ERROR_SUCCESS;
    bool cut_short = false;  // ended by this side: a time-out or a signal
    if (::ReadFile(h, buffer.data(), size, nullptr, &request)) {
        if (!::GetOverlappedResult(h, &request, &got, FALSE)) read_error = ::GetLastError();
    } else if (read_error = ::GetLastError(); read_error == ERROR_IO_PENDING) {
        DWORD wait_error = ERROR_SUCCESS;
        for (;;) {
            milliseconds wait = endless ? kLongestWait : std::chrono::ceil<milliseconds>(deadline - Clock::now());
            wait = std::max(wait, milliseconds(0));
            if (sliced) wait = std::min(wait, kFlagSlice);
            const DWORD woke = ::WaitForMultipleObjects(count, handles.data(), FALSE, static_cast<DWORD>(wait.count()));
            if (woke == WAIT_OBJECT_0) break;  // the read has ended
            if (woke == WAIT_FAILED) wait_error = ::GetLastError();
            // Woken early by the clock: the time-out is not yet due.
            if (woke == WAIT_TIMEOUT && !signalled() && (endless || Clock::now() < deadline)) continue;
            cut_short = true;
            ::CancelIoEx(h, &request);
            break;
        }
        // A cancelled read owns the buffer and the OVERLAPPED until it has ended.
        read_error = ::GetOverlappedResult(h, &request, &got, TRUE) ? ERROR_SUCCESS : ::GetLastError();
        if (cut_short && read_error == ERROR_OPERATION_ABORTED) read_error = wait_error;
    }
    // Bytes that came before a cancel or a failure are still delivered.
    if (got > 0) return static_cast<std::size_t>(got);
    // An abort left at this point came from the driver, not from our cancel.
    if (read_error == ERROR_OPERATION_ABORTED) return std::unexpected(serial_win::recover_aborted_read(h));
    if (read_error != ERROR_SUCCESS && read_error != ERROR_TIMEOUT)
        return std::unexpected(SerialReadError{Kind::Other, system_error_text(static_cast<int>(read_error))});
    if (size == 0 || signalled()) return std::size_t{0};
    // A vanished device or a closed pty master may still give empty reads;
    // only ClearCommError tells it (GetCommModemStatus fails on a live pty).
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(h, &errors, &status)) return std::unexpected(SerialReadError{Kind::Other, last_error_text()});
    if (cut_short || (!endless && Clock::now() >= deadline))
        return std::unexpected(SerialReadError{Kind::TimedOut, system_error_text(ERROR_TIMEOUT)});
    return std::size_t{0};
}

}  // namespace kantar
