#include "serial/framing/framer.hpp"

#include <algorithm>
#include <utility>

#include "serial/framing/packet.hpp"
#include "settings/config.hpp"

namespace kantar {

namespace {
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
// Settings allow at most this; a bad record must not reserve more.
constexpr std::uint64_t kMaxReserve = 4096;

void report_skipped(FramingResult& out, std::uint64_t skipped) {
    if (skipped > 0) out.items.emplace_back(SkippedLine{skipped});
}
}  // namespace

LineFramer::LineFramer(std::uint64_t max_frame_bytes) {
    line_.reserve(static_cast<std::size_t>(std::min(max_frame_bytes, kMaxReserve)));
}

// Hands out a copy and keeps the room; an empty line is no frame.
void LineFramer::complete_frame(const Config& config, FramingResult& out) {
    if (line_.empty()) return;
    auto outcome = parse_frame_value(config, line_);
    out.items.emplace_back(FramedPacket{line_, std::move(outcome)});
    line_.clear();
}

FramingResult frame_serial_bytes(const Config& config, LineFramer& f, std::span<const std::uint8_t> chunk) {
    FramingResult out;
    out.received_bytes = chunk.size();
    // Room for what a full read of typical telegrams holds, in one allocation.
    if (!chunk.empty()) out.items.reserve(std::min<std::size_t>(chunk.size() / 12 + 1, 8));
    const Choice<Delimiter>& delimiter = config.delimiter;
    const bool skipping_enabled = delimiter != Delimiter::None;
    const bool by_cr = delimiter == Delimiter::Cr;
    const bool by_lf = delimiter == Delimiter::Lf;
    const bool by_crlf = delimiter == Delimiter::CrLf;
    const std::uint64_t max = config.max_frame_bytes;

    for (const std::uint8_t b : chunk) {
        const bool terminator =
            (by_cr && b == kCr) || (by_lf && b == kLf) || (by_crlf && b == kLf && f.previous_was_cr_);
        f.previous_was_cr_ = b == kCr;

        if (f.skipping_) {
            if (terminator) {
                f.skipping_ = false;
                report_skipped(out, std::exchange(f.skipped_, 0));
            } else if (b != kCr && b != kLf) {
                saturating_add(f.skipped_, 1);
                saturating_add(out.discarded_bytes, 1);
            }
            continue;
        }

        // Leading line-ending bytes never start a frame, not even a terminator.
        if (f.line_.empty() && (b == kCr || b == kLf)) continue;
        f.line_.push_back(b);
        if (terminator) {
            f.complete_frame(config, out);
        } else if (f.line_.size() >= max) {
            f.complete_frame(config, out);
            if (skipping_enabled) {
                f.skipping_ = true;
                f.skipped_ = 0;
            }
        }
    }
    return out;
}

FramingResult flush_serial_frame(const Config& config, LineFramer& f) {
    FramingResult out;
    // Report what was skipped so far, but keep skipping up to the terminator.
    if (f.skipping_) report_skipped(out, std::exchange(f.skipped_, 0));
    f.complete_frame(config, out);
    return out;
}

void record_framing_result(MeasurementState& record, const FramingResult& result, MonoInstant now) {
    saturating_add(record.received_bytes, result.received_bytes);
    saturating_add(record.discarded_bytes, result.discarded_bytes);
    for (const auto& item : result.items) {
        const auto* packet = std::get_if<FramedPacket>(&item);
        if (!packet) continue;
        record.last_packet_at = now;
        if (packet->outcome) {
            record.value = *packet->outcome;
            record.last_valid_at = now;
            saturating_add(record.valid_packets, 1);
        } else {
            saturating_add(record.invalid_packets, 1);
            record.last_error = packet->outcome.error();
        }
    }
}

}  // namespace kantar
