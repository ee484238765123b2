/*
 * Makes the lossy serial data channel and sends into it without waiting; sender and receiver share
 * one dropped counter.
 */
#include "worker_link/data_channel.hpp"

namespace kantar {

SerialDataChannel new_packet_channel(std::size_t capacity) {
    auto [sender, receiver] = make_channel<EventEnvelope>(capacity);
    auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    return {SerialDataSender{std::move(sender), dropped}, SerialDataReceiver{std::move(receiver), dropped}};
}

bool send_serial_data(const SerialDataSender& s, EventEnvelope envelope) {
    const auto sent = s.sender.try_send(std::move(envelope));
    if (sent) return true;
    if (sent.error() == SendError::Full && s.dropped) {
        std::uint64_t seen = s.dropped->load(std::memory_order_relaxed);
        // The counter stops at UINT64_MAX instead of wrapping to 0, and a gone receiver leaves it
        // unchanged.
        while (seen != UINT64_MAX && !s.dropped->compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed)) {}
    }
    return false;
}

bool send_serial_data(const SerialDataSender& s, WorkerEvent event) {
    return send_serial_data(s, EventEnvelope{std::move(event), local_now()});
}

}  // namespace kantar
