/*
 * Passes one framing result on. It is recorded on the measurement unless that is marked broken.
 * Each skipped line then becomes an overlong-line event. Each packet is turned into text and hex,
 * written to the file log when serial logging is on, and sent as a packet event.
 */
#include "serial/worker/frame_output.hpp"

#include <utility>

#include "serial/framing/display.hpp"
#include "serial/framing/packet.hpp"
#include "settings/config.hpp"

namespace kantar {

void apply_framing_result(const FrameContext& ctx, FramingResult&& result) {
    // An empty pass returns before taking the measurement lock.
    if (result.items.empty() && result.received_bytes == 0 && result.discarded_bytes == 0) return;
    {
        // The block scope releases the lock before any event is sent.
        auto g = ctx.measurement.lock();
        if (!g.broken()) record_framing_result(*g, result, MonoClock::now());
    }
    const FileLogHandle& log = ctx.file_log;
    for (auto& item : result.items) {
        if (auto* skipped = std::get_if<SkippedLine>(&item)) {
            send_serial_data(ctx.data, WorkerEvent{WorkerEvent::OverlongLine{ctx.generation, skipped->bytes}});
            continue;
        }
        auto& packet = std::get<FramedPacket>(item);
        FrameDisplay display = frame_text_and_hex(packet.raw, ctx.config.encoding);
        if (log.shared && log.shared->file_log_serial.load(std::memory_order_relaxed)) {
            submit_log_line(log, LogKind::Serial, local_now(),
                            format_serial_log_line(ctx.config.port_name, display.text, display.hex, packet.outcome));
        }
        send_serial_data(
            ctx.data, WorkerEvent{WorkerEvent::Packet{std::move(packet.outcome), std::move(display.text),
                                                      std::move(display.hex), std::move(packet.raw), ctx.generation}});
    }
}

}  // namespace kantar
