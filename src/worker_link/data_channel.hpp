// The per-scale channel of serial data events (raw chunks, packets,
// overlong-line reports): lossy when full, with a shared count of what was
// lost, so a GUI that falls behind costs the serial worker nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/channel.hpp"
#include "worker_link/events.hpp"

namespace kantar {

inline constexpr std::size_t kSerialDataCapacity = 4096;

using DroppedCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

struct SerialDataSender {
    Sender<EventEnvelope> sender;
    DroppedCounter dropped;
};

struct SerialDataReceiver {
    Receiver<EventEnvelope> receiver;
    DroppedCounter dropped;
};

struct SerialDataChannel {
    SerialDataSender sender;
    SerialDataReceiver receiver;
};

SerialDataChannel new_packet_channel(std::size_t capacity = kSerialDataCapacity);

// Stamps the event with the local time and sends it without waiting. Full:
// the dropped counter grows by 1 and the event is lost; receiver gone: lost
// silently. Returns whether it was queued.
bool send_serial_data(const SerialDataSender& s, WorkerEvent event);
bool send_serial_data(const SerialDataSender& s, EventEnvelope envelope);

}  // namespace kantar
