#include "serial/framing/framer.hpp"

#include <algorithm>

#include "serial/framing/packet.hpp"
#include "settings/config.hpp"

namespace kantar {

namespace {
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
// Settings allow at most this; a bad record must not reserve more.
constexpr std::uint64_t kMaxReserve = 4096;

void report_overlong(const FrameContext& ctx, std::uint64_t skipped) {
    send_serial_data(ctx.data, WorkerEvent{WorkerEvent::OverlongLine{ctx.generation, skipped}});
}
}  // namespace

LineFramer::LineFramer(std::uint64_t max_frame_bytes) {
    line_.reserve(static_cast<std::size_t>(std::min(max_frame_bytes, kMaxReserve)));
}

void frame_serial_bytes(LineFramer& f, const FrameContext& ctx,
                        std::span<const std::uint8_t> chunk) {
    {
        auto g = ctx.measurement.lock();
        if (!g.broken()) saturating_add(g->received_bytes, chunk.size());
    }
    const Choice<Delimiter>& delimiter = ctx.config.delimiter;
    const bool skipping_enabled = delimiter != Delimiter::None;
    const bool by_cr = delimiter == Delimiter::Cr;
    const bool by_lf = delimiter == Delimiter::Lf;
    const bool by_crlf = delimiter == Delimiter::CrLf;
    const std::uint64_t max = ctx.config.max_frame_bytes;

    for (const std::uint8_t b : chunk) {
        const bool terminator =
            (by_cr && b == kCr) || (by_lf && b == kLf) || (by_crlf && b == kLf && f.previous_was_cr_);
        f.previous_was_cr_ = b == kCr;

        if (f.skipping_) {
            if (terminator) {
                f.skipping_ = false;
                const std::uint64_t skipped = std::exchange(f.skipped_, 0);
                if (skipped > 0) report_overlong(ctx, skipped);
            } else if (b != kCr && b != kLf) {
                saturating_add(f.skipped_, 1);
                auto g = ctx.measurement.lock();
                if (!g.broken()) saturating_add(g->discarded_bytes, 1);
            }
            continue;
        }

        // Leading line-ending bytes never start a frame, not even a terminator.
        if (f.line_.empty() && (b == kCr || b == kLf)) continue;
        f.line_.push_back(b);
        if (terminator) {
            handle_received_frame(ctx, f.line_);
        } else if (f.line_.size() >= max) {
            handle_received_frame(ctx, f.line_);
            if (skipping_enabled) {
                f.skipping_ = true;
                f.skipped_ = 0;
            }
        }
    }
}

void flush_serial_frame(LineFramer& f, const FrameContext& ctx) {
    if (f.skipping_) {
        // Report what was skipped so far, but keep skipping up to the terminator.
        const std::uint64_t skipped = std::exchange(f.skipped_, 0);
        if (skipped > 0) report_overlong(ctx, skipped);
    }
    handle_received_frame(ctx, f.line_);
}

}  // namespace kantar
