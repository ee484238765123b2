// The serial-port layer: opens one port by name with its line settings, for
// this program alone, and reads it with a time-out. A hang-up (an unplugged
// adapter, a closed pty master) is a read error, never "no data".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace kantar {

class StopSignal;

enum class SerialParity { None, Odd, Even };
enum class SerialStopBits { One, Two };
enum class SerialFlowControl { None, Software, Hardware };

struct SerialPortSettings {
    std::string port_name;  // a device path on Linux
    std::uint32_t baud_rate = 9600;
    std::uint8_t data_bits = 8;  // 5 to 8
    SerialParity parity = SerialParity::None;
    SerialStopBits stop_bits = SerialStopBits::One;
    SerialFlowControl flow_control = SerialFlowControl::None;
    std::chrono::milliseconds read_timeout{100};
};

struct SerialReadError {
    enum class Kind { WouldBlock, TimedOut, Interrupted, Other };
    Kind kind = Kind::Other;
    std::string message;

    // Would-block, timed-out and interrupted only mean "try again".
    bool is_transient() const { return kind != Kind::Other; }
};

class SerialPort {
public:
    struct Owner;  // the platform's descriptor or handle owner

    SerialPort() noexcept;
    SerialPort(SerialPort&& o) noexcept;
    SerialPort& operator=(SerialPort&& o) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort();

    // Opens and configures the port, exclusively: a port that another process
    // already has open is refused as busy, as are this program's own second
    // opens. The error is the system's description ("No such file or
    // directory", "Device or resource busy", ...).
    [[nodiscard]] static std::expected<SerialPort, std::string> open(const SerialPortSettings& settings);

    bool is_open() const { return owner_ != nullptr; }
    // Waits up to the read time-out for data, then reads what is there (at
    // most buffer.size() bytes). Zero bytes never stand for a hang-up.
    [[nodiscard]] std::expected<std::size_t, SerialReadError> read(std::span<std::uint8_t> buffer);
    // The same wait with its own time-out (negative: none), which also ends
    // when `wake` or `other_wake` is set (the worker's stop, the record's
    // broken mark; null for none). Woken without data, it returns zero
    // bytes; time-out is TimedOut. One sleep in the system for the whole
    // wait: nothing wakes the thread while nothing happens.
    [[nodiscard]] std::expected<std::size_t, SerialReadError> read_or_wake(std::span<std::uint8_t> buffer,
                                                                           std::chrono::milliseconds timeout,
                                                                           const StopSignal* wake,
                                                                           const StopSignal* other_wake = nullptr);
    // Releases the exclusive mark and the descriptor; also done by the destructor.
    void close();

private:
    SerialPort(std::unique_ptr<Owner> owner, std::chrono::milliseconds timeout) noexcept;

    std::unique_ptr<Owner> owner_;
    std::chrono::milliseconds timeout_{100};
};

}  // namespace kantar
