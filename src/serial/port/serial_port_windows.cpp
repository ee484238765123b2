// COM ports through the Win32 communications calls: CreateFileW on
// \\.\COMn, the line from a DCB, and non-overlapped ReadFile with
// COMMTIMEOUTS that return the first bytes of a burst within a few ms.
#include "serial/port/serial_port.hpp"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "common/os_error.hpp"
#include "common/unique_handle_windows.hpp"
#include "serial/port/serial_line_windows.hpp"

namespace kantar {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Once a burst has begun, a gap this long ends the read: a telegram comes in
// one piece or a few, and a stream still fills the 64-byte chunk.
constexpr DWORD kIntervalMs = 5;
// The longest single ReadFile: a wait on the port cannot be woken, so a stop
// is looked at between reads at least this often.
constexpr milliseconds kLongestSlice{100};

std::string last_error_text() { return system_error_text(static_cast<int>(::GetLastError())); }

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// "COM5" and "COM12" alike go through the device namespace: the plain
// names stop at COM9.
std::wstring device_path(const std::string& name) {
    const std::wstring wide = widen(name);
    if (wide.starts_with(L"\\\\.\\") || wide.starts_with(L"\\\\?\\")) return wide;
    return L"\\\\.\\" + wide;
}

// No MAXDWORD intervals: wine then waits the whole constant even with data
// waiting. A constant of zero would mean "no total time-out" and wait forever.
bool set_read_slice(HANDLE h, milliseconds slice) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = kIntervalMs;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(std::clamp(slice, milliseconds(1), kLongestSlice).count());
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 1000;
    return ::SetCommTimeouts(h, &t) != 0;
}

milliseconds default_slice(milliseconds timeout) { return std::clamp(timeout, milliseconds(1), kLongestSlice); }

// The stop signal's socket has turned readable.
bool woken(int wake_handle) {
    if (wake_handle < 0) return false;
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(static_cast<std::uintptr_t>(static_cast<unsigned>(wake_handle)));
    p.events = POLLRDNORM;
    return ::WSAPoll(&p, 1, 0) > 0 && (p.revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
}

}  // namespace

struct SerialPort::Owner {
    UniqueHandle port;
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
                                    OPEN_EXISTING, 0, nullptr));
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
    if (!set_read_slice(h, default_slice(settings.read_timeout))) return fail(::GetLastError());
    return SerialPort(std::make_unique<Owner>(std::move(port)), settings.read_timeout);
}

std::expected<std::size_t, SerialReadError> SerialPort::read(std::span<std::uint8_t> buffer) {
    return read_or_wake(buffer, std::clamp(timeout_, milliseconds(0), milliseconds(60'000)), -1);
}

std::expected<std::size_t, SerialReadError> SerialPort::read_or_wake(std::span<std::uint8_t> buffer,
                                                                     milliseconds timeout, int wake_handle,
                                                                     int other_wake_handle) {
    using Kind = SerialReadError::Kind;
    if (!owner_) return std::unexpected(SerialReadError{Kind::Other, system_error_text(ERROR_INVALID_HANDLE)});
    const HANDLE h = owner_->port.get();
    const milliseconds usual = default_slice(timeout_);
    const bool endless = timeout.count() < 0;
    const auto deadline = Clock::now() + (endless ? milliseconds(0) : timeout);
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));

    for (;;) {
        if (woken(wake_handle) || woken(other_wake_handle)) return std::size_t{0};
        milliseconds slice = usual;
        if (!endless) {
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
            slice = std::clamp(left, milliseconds(1), usual);
        }
        // Only a wait shorter than usual (a deadline that is nearly due)
        // costs the extra calls.
        const bool shortened = slice != usual;
        if (shortened && !set_read_slice(h, slice))
            return std::unexpected(SerialReadError{Kind::Other, last_error_text()});
        DWORD got = 0;
        const BOOL ok = ::ReadFile(h, buffer.data(), size, &got, nullptr);
        const DWORD read_error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (shortened) set_read_slice(h, usual);
        if (!ok) {
            if (read_error == ERROR_OPERATION_ABORTED) return std::unexpected(serial_win::recover_aborted_read(h));
            return std::unexpected(SerialReadError{Kind::Other, system_error_text(static_cast<int>(read_error))});
        }
        if (got > 0) return static_cast<std::size_t>(got);
        if (size == 0) return std::size_t{0};
        // A vanished device or a closed pty master still gives empty reads;
        // only ClearCommError tells it (GetCommModemStatus fails on a live pty).
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(h, &errors, &status))
            return std::unexpected(SerialReadError{Kind::Other, last_error_text()});
        if (!endless && Clock::now() >= deadline)
            return std::unexpected(SerialReadError{Kind::TimedOut, system_error_text(ERROR_TIMEOUT)});
    }
}

}  // namespace kantar
