// The serial worker "seri": one thread per running scale that owns its COM
// port, forwards every chunk read to the GUI, feeds the framer, watches the
// port's presence and reconnects after errors when the settings ask for it.
// It never touches the GUI: state goes through the mailbox and the events
// log file, data through the serial-data channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "file_log/file_log.hpp"
#include "worker_link/data_channel.hpp"
#include "worker_link/mailbox.hpp"
#include "measurement/measurement.hpp"
#include "serial/port/port_list.hpp"
#include "serial/port/serial_port.hpp"
#include "serial/worker/frame_output.hpp"
#include "worker_link/worker_handle.hpp"
#include "settings/config.hpp"

namespace kantar {

inline constexpr std::string_view kSerialThreadName = "seri";

// Where presence checks list the ports; tests point it at a fixture tree.
struct SerialWorkerOptions {
    PortListingRoots listing;
    // Test seam: runs right after every port read with the bytes it got (0
    // for none), before the stop flag is looked at again.
    std::function<void(std::size_t)> after_read = {};
};

// Everything the thread body owns.
struct SerialWorkerContext {
    Config config;  // the worker's own copy; later edits do not reach it
    MailboxPoster mailbox;
    SerialDataSender data;
    FileLogHandle file_log;
    SharedMeasurement measurement;
    SharedFlag port_open;
    StopFlag stop;
    std::uint64_t generation = 0;
    SerialWorkerOptions options;
};

// Sets port_open false, then starts "seri". The error is
// "Seri iş parçacığı başlatılamadı: {}" with the system's text.
[[nodiscard]] std::expected<WorkerHandle, std::string> spawn_serial_thread(
    Config config, MailboxPoster mailbox, SerialDataSender data, FileLogHandle file_log, SharedMeasurement measurement,
    std::uint64_t generation, SharedFlag port_open, SerialWorkerOptions options = {});

// The thread body: attempts to open and read until stopped or given up.
void serial_thread_main(SerialWorkerContext ctx);

// Reads until the stop flag is set (a normal return) or an I/O error ends it.
// Between chunks it sleeps in one wait on the port and the stop signal,
// until the idle-flush deadline or the next presence check at the latest.
[[nodiscard]] std::expected<void, std::string> serial_read_loop(SerialPort& port, const FrameContext& framing,
                                                                const StopSignal& stop, const Config& config,
                                                                const SerialWorkerOptions& options = {});

// Present also when the list names the same device differently: its stable
// link against the kernel name, or another link to it.
enum class PortPresence { Present, Absent, ListingFailed };
PortPresence is_port_listed(std::string_view port_name, const PortListingRoots& listing = {});

// The open settings of a Config: unknown texts and numbers fall back to
// 8 data bits, no parity, one stop bit, no flow control; the port's read
// time-out is at most 100 ms.
SerialPortSettings serial_port_settings(const Config& config);

}  // namespace kantar
