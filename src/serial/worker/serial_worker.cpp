/*
 * Runs one serial port's worker thread. spawn_serial_thread moves the settings and shared handles
 * into a context, and serial_thread_main loops over connection attempts: open the port, mark the
 * measurement connected, run serial_read_loop, close, mark disconnected, then wait and retry when
 * auto-reconnect is on and the record is still healthy. The read loop blocks in one wait on the
 * port, the stop signal and the broken mark. It sends each chunk read to the data channel, then
 * frames it and applies the result. A stop ends any stage quietly, with nothing reported.
 */
#include "serial/worker/serial_worker.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "common/saturating.hpp"
#include "serial/framing/display.hpp"
#include "serial/worker/transition_log.hpp"

namespace kantar {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Bytes asked for per read; each non-empty read becomes one SerialData event.
constexpr std::size_t kReadChunk = 64;
constexpr auto kPresenceInterval = 3s;
// Caps the port's own read time-out: read_timeout_ms 250 gives 100 ms, and 40 stays 40.
constexpr std::uint64_t kLongestPortTimeoutMs = 100;
// Without a stop descriptor the wait cannot be woken by a stop, so the flag is looked at this
// often.
constexpr auto kStopSlice = 100ms;
// A panic under the measurement lock on another thread wakes the read loop
// through the mark's descriptor; without one, the loop looks this often.
constexpr auto kBrokenMarkSlice = 1s;

// The acquire load pairs with the release store of WorkerHandle::request_stop.
bool stopped(const StopSignal& stop) { return stop.load(std::memory_order_acquire); }

// Errors go through log_serial_transition, so each one reaches both the events log and the
// mailbox.
void report_error(const SerialWorkerContext& ctx, std::string message, bool will_retry) {
    log_serial_transition(ctx.mailbox, ctx.file_log,
                          WorkerEvent{WorkerEvent::SerialError{std::move(message), ctx.generation, will_retry}},
                          ctx.config.port_name);
}

}  // namespace

SerialPortSettings serial_port_settings(const Config& c) {
    SerialPortSettings s;
    s.port_name = c.port_name;
    s.baud_rate = c.baud_rate;
    // Any value outside 5..7 opens with 8 data bits: 0, 8 and 9 all give 8.
    s.data_bits = (c.data_bits >= 5 && c.data_bits <= 7) ? c.data_bits : 8;
    s.parity = c.parity == Parity::Odd    ? SerialParity::Odd
               : c.parity == Parity::Even ? SerialParity::Even
                                          : SerialParity::None;
    s.stop_bits = c.stop_bits == 2 ? SerialStopBits::Two : SerialStopBits::One;
    s.flow_control = c.flow_control == FlowControl::Software   ? SerialFlowControl::Software
                     : c.flow_control == FlowControl::Hardware ? SerialFlowControl::Hardware
                                                               : SerialFlowControl::None;
    s.read_timeout = std::chrono::milliseconds(std::min(c.read_timeout_ms, kLongestPortTimeoutMs));
    return s;
}

// An exact match on the listed name or the kernel name is tried first; same_serial_device is asked
// only when neither matches. A failed listing is its own result, not Absent.
PortPresence is_port_listed(std::string_view port_name, const PortListingRoots& listing) {
    const auto ports = list_serial_ports(listing);
    if (!ports) return PortPresence::ListingFailed;
    const bool named = std::any_of(ports->begin(), ports->end(), [&](const PortListEntry& e) {
        return e.port_name == port_name || (e.kernel_name && *e.kernel_name == port_name);
    });
    if (named) return PortPresence::Present;
    const std::string name(port_name);
    const bool same_device = std::any_of(ports->begin(), ports->end(),
                                         [&](const PortListEntry& e) { return same_serial_device(e.port_name, name); });
    return same_device ? PortPresence::Present : PortPresence::Absent;
}

std::expected<void, std::string> serial_read_loop(SerialPort& port, const FrameContext& framing, const StopSignal& stop,
                                                  const Config& config, const SerialWorkerOptions& options) {
    // A new framer per run, so a partial frame from a dropped connection is not joined to bytes
    // from the next one.
    LineFramer framer(config.max_frame_bytes);
    const auto started = Clock::now();
    auto last_data = started;
    auto last_presence_check = started;
    // Only a port the system lists can be noticed missing from the list.
    const bool watch_presence = is_port_listed(config.port_name, options.listing) == PortPresence::Present;
    // One Absent result is tolerated; a second one in a row ends the run. Present or ListingFailed
    // clears it.
    bool absent_once = false;
    // Capped at one year so that adding it to a time point cannot overflow, even for a settings
    // value near UINT64_MAX.
    const auto idle_flush_after =
        std::chrono::milliseconds(std::min<std::uint64_t>(config.read_timeout_ms, 1000ull * 60 * 60 * 24 * 365));
    std::array<std::uint8_t, kReadChunk> buffer{};

    for (;;) {
        if (stopped(stop)) return {};
        if (framing.measurement.is_broken()) return std::unexpected(std::string(kMeasurementBrokenText));

        // Sleep until data, a stop, a broken mark, or the next thing that is
        // due: the idle flush of a pending frame, the next presence check;
        // without a stop or mark descriptor, the look at the flag.
        const StopSignal& broken = framing.measurement.broken_signal();
        const auto before = Clock::now();
        // Left empty when both descriptors exist and nothing is due; the wait then has no time-out
        // (-1).
        std::optional<Clock::time_point> wake_at;
        if (stop.wait_handle() < 0)
            wake_at = before + kStopSlice;
        else if (broken.wait_handle() < 0)
            wake_at = before + kBrokenMarkSlice;
        // Keeps the earliest of the deadlines offered.
        const auto due = [&](Clock::time_point at) { wake_at = wake_at ? std::min(*wake_at, at) : at; };
        if (framer.needs_idle_flush()) due(last_data + idle_flush_after);
        // Counts from the later of the last data and the last check, so steady data postpones
        // presence checks.
        if (watch_presence) due(std::max(last_data, last_presence_check) + kPresenceInterval);
        // Rounded up so the wait does not end just before the deadline and spin with zero
        // time-outs: 0.4 ms left waits 1 ms. A deadline already passed gives 0.
        const auto timeout = wake_at ? std::chrono::ceil<std::chrono::milliseconds>(
                                           std::max<Clock::duration>(*wake_at - before, Clock::duration::zero()))
                                     : std::chrono::milliseconds(-1);

        auto n = port.read_or_wake(buffer, timeout, &stop, &broken);
        // Called with 0 on a read error as well as on an empty read.
        if (options.after_read) options.after_read(n ? *n : 0);
        if (stopped(stop)) return {};  // what was read is dropped with the pending frame
        if (!n) {
            // Only a non-transient error ends the run, with the port's message; transient ones go
            // round the loop again.
            if (!n.error().is_transient()) return std::unexpected(std::move(n.error().message));
            // Readable yet nothing there: do not spin on it.
            if (n.error().kind == SerialReadError::Kind::WouldBlock) sleep_unless_stopped(stop, 1ms);
        } else if (*n == 0) {
            // An empty read sleeps briefly so the loop does not spin.
            sleep_unless_stopped(stop, 1ms);
        } else {
            const std::span<const std::uint8_t> chunk(buffer.data(), *n);
            // The raw chunk reaches the GUI before the packets cut from it.
            FrameDisplay display = frame_text_and_hex(chunk, config.encoding);
            send_serial_data(framing.data,
                             WorkerEvent{WorkerEvent::SerialData{config.port_name, std::move(display.text),
                                                                 std::move(display.hex), framing.generation}});
            // Taken before framing, so the idle flush and presence timing count from this chunk's
            // arrival.
            last_data = Clock::now();
            apply_framing_result(framing, frame_serial_bytes(framing.config, framer, chunk));
        }

        const auto now = Clock::now();
        // A pending frame is flushed once no data has come for the read time-out: with 50 ms, a
        // frame pending 50 ms after the last chunk goes out as it is.
        if (framer.needs_idle_flush() && now - last_data >= idle_flush_after)
            apply_framing_result(framing, flush_serial_frame(framing.config, framer));

        // duration_cast truncates, so 2.9 s counts as 2 s, and a check runs only after a full
        // kPresenceInterval on both counts.
        if (watch_presence && std::chrono::duration_cast<std::chrono::seconds>(now - last_data) >= kPresenceInterval &&
            std::chrono::duration_cast<std::chrono::seconds>(now - last_presence_check) >= kPresenceInterval) {
            const PortPresence presence = is_port_listed(config.port_name, options.listing);
            // Taken after the listing, so a slow listing does not shorten the next interval.
            last_presence_check = Clock::now();
            if (presence != PortPresence::Absent) {
                absent_once = false;
            } else if (absent_once) {
                return std::unexpected(fmt::format("{} port listesinde görünmüyor", config.port_name));
            } else {
                absent_once = true;
            }
        }
    }
}

void serial_thread_main(SerialWorkerContext ctx) {
    // Resets the record and port_open however this body ends, panics included.
    MeasurementExitGuard exit_guard(ctx.measurement, ctx.port_open);
    const StopSignal& stop = *ctx.stop;
    const Config& config = ctx.config;
    const SerialPortSettings open_settings = serial_port_settings(config);
    const auto retry_interval =
        std::chrono::milliseconds(std::min<std::uint64_t>(config.retry_interval_ms, 1000ull * 60 * 60 * 24 * 365));
    std::uint64_t attempt = 0;

    while (!stopped(stop)) {
        // The count covers every open since the thread started and is not reset by a success; it
        // stops at the maximum instead of wrapping.
        saturating_add(attempt, 1);
        auto opened = SerialPort::open(open_settings);
        if (!opened) {
            // The result says whether the record is healthy; a retry needs that and auto_reconnect
            // both.
            const bool healthy = mark_serial_disconnected(*ctx.measurement, *ctx.port_open);
            const bool will_retry = healthy && config.auto_reconnect;
            report_error(ctx, fmt::format("Port açılamadı (deneme {}): {}", attempt, opened.error()), will_retry);
            if (!will_retry) return;
            sleep_unless_stopped(stop, retry_interval);
            continue;
        }
        SerialPort port = std::move(*opened);

        // An error ends the thread without a retry; false means a stop arrived while connecting.
        const auto connected = mark_serial_connected(*ctx.measurement, stop, *ctx.port_open);
        if (!connected) {
            report_error(ctx, connected.error(), false);
            return;  // the port closes with `port`
        }
        if (!*connected) return;  // a stop came during the connect

        log_serial_transition(ctx.mailbox, ctx.file_log,
                              WorkerEvent{WorkerEvent::SerialConnected{ctx.generation, attempt}}, config.port_name);

        // Borrows the context's config and handles, which outlive the read loop.
        const FrameContext framing{config, ctx.data, ctx.file_log, *ctx.measurement, ctx.generation};
        auto read_result = serial_read_loop(port, framing, stop, config, ctx.options);
        // Released at once, before any wait: while an unplugged adapter's
        // descriptor stays open the kernel keeps its name taken, and a quick
        // replug would come back under another name.
        port.close();

        // Marked on every way out of the read loop, before the stop check, so the record never
        // stays connected.
        const bool healthy = mark_serial_disconnected(*ctx.measurement, *ctx.port_open);
        if (stopped(stop)) return;  // a read error after a stop is not reported
        const bool will_retry = healthy && config.auto_reconnect;
        if (!read_result) report_error(ctx, fmt::format("Seri okuma hatası: {}", read_result.error()), will_retry);
        if (!will_retry) return;
        sleep_unless_stopped(stop, retry_interval);
    }
}

std::expected<WorkerHandle, std::string> spawn_serial_thread(Config config, MailboxPoster mailbox,
                                                             SerialDataSender data, FileLogHandle file_log,
                                                             SharedMeasurement measurement, std::uint64_t generation,
                                                             SharedFlag port_open, SerialWorkerOptions options) {
    // Set before the thread exists, so the owner reads false until the thread marks a connection.
    port_open->store(false, std::memory_order_release);
    WorkerHandle handle;
    // The same stop flag goes to the handle, which sets it, and to the context, which polls it.
    handle.stop = make_stop_flag();
    SerialWorkerContext ctx{std::move(config),      std::move(mailbox),   std::move(data), std::move(file_log),
                            std::move(measurement), std::move(port_open), handle.stop,     generation,
                            std::move(options)};
    auto thread = WorkerThread::spawn(std::string(kSerialThreadName),
                                      [ctx = std::move(ctx)]() mutable { serial_thread_main(std::move(ctx)); });
    if (!thread) return std::unexpected(fmt::format("Seri iş parçacığı başlatılamadı: {}", thread.error()));
    handle.thread = std::move(*thread);
    return handle;
}

}  // namespace kantar
