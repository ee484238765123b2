// A console program the Linux-side wine suite drives: the Windows serial
// layer on a COM port that the suite has linked to a pty. It reports on
// stdout, one line per fact, and ends when its standard input does.
//
//   kantar_wine_serial_probe COMn baud bits N|O|E 1|2 N|S|H timeout_ms
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "serial/port/serial_port.hpp"

namespace {

using namespace kantar;
using Clock = std::chrono::steady_clock;

// Set by the stdin watcher thread and checked by run_port between reads. The probe therefore stops
// within about one read timeout after the driving suite closes its input.
std::atomic<bool> input_ended{false};

void say(const std::string& line) {
    // Each line is written and flushed on its own, so the suite sees every fact as a whole line at
    // once, even through a pipe.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void watch_input() {
    std::thread([] {
        // The detached thread blocks in fgetc and is never joined. It ends with the process.
        while (std::fgetc(stdin) != EOF) {}
        input_ended = true;
    }).detach();
}

// Lower-case hex with no separators: the bytes 0x02 0xDD become "02dd".
std::string hex(const std::uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

long elapsed_ms(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

int run_port(char** argv) {
    SerialPortSettings s;
    // argv has already been shifted past the program name, so argv[0] is the COM port.
    s.port_name = argv[0];
    s.baud_rate = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    s.data_bits = static_cast<std::uint8_t>(std::atoi(argv[2]));
    // Any letter other than O or E means no parity. The stop bits and flow control below also fall
    // back to the first choice in the same way.
    s.parity = argv[3][0] == 'O' ? SerialParity::Odd : argv[3][0] == 'E' ? SerialParity::Even : SerialParity::None;
    s.stop_bits = argv[4][0] == '2' ? SerialStopBits::Two : SerialStopBits::One;
    s.flow_control = argv[5][0] == 'S'   ? SerialFlowControl::Software
                     : argv[5][0] == 'H' ? SerialFlowControl::Hardware
                                         : SerialFlowControl::None;
    s.read_timeout = std::chrono::milliseconds(std::atoi(argv[6]));
    auto port = SerialPort::open(s);
    if (!port) {
        say("open failed: " + port.error());
        // An open failure still exits with 0, because the outcome is carried by the printed line.
        return 0;
    }
    say("open ok");
    std::uint8_t buffer[64];
    while (!input_ended) {
        const auto start = Clock::now();
        auto n = port->read(buffer);
        if (n) {
            say("data " + hex(buffer, *n));
        } else if (n.error().kind == SerialReadError::Kind::TimedOut) {
            // The measured time lets the suite check that the read timeout held.
            say("timeout " + std::to_string(elapsed_ms(start)));
        } else {
            say(std::string(n.error().is_transient() ? "transient: " : "error: ") + n.error().message);
            // A lasting error ends the probe, while a transient one is reported and the read is
            // tried again.
            if (!n.error().is_transient()) return 0;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    watch_input();
    // Exactly seven arguments after the program name. Anything else prints the usage and exits
    // with 2.
    if (argc == 8) return run_port(argv + 1);
    say("usage: kantar_wine_serial_probe COMn baud bits N|O|E 1|2 N|S|H timeout_ms");
    return 2;
}
