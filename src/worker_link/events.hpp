// Messages from worker threads to the scale controller, and their envelope.
// The results of the controller's own background tasks are not among them:
// the controller applies those where it polls the task.
// Kinds appear in a fixed declared order (the variant index).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "common/local_time.hpp"
#include "worker_link/event_payloads.hpp"

namespace kantar {

struct WorkerEvent {
    struct SerialConnected {
        std::uint64_t generation = 0;
        std::uint64_t attempt = 0;
    };
    struct SerialData {
        std::string port_name;
        std::string text;  // display form (quoted literal)
        std::string hex;   // "0A 0D ..."
        std::uint64_t generation = 0;
    };
    struct Packet {
        std::expected<std::string, std::string> outcome;  // value text or rejection reason
        std::string text;
        std::string hex;
        std::vector<std::uint8_t> raw;
        std::uint64_t generation = 0;
    };
    struct SerialError {
        std::string message;
        std::uint64_t generation = 0;
        bool will_retry = false;
    };
    struct OverlongLine {
        std::uint64_t generation = 0;
        std::uint64_t skipped_bytes = 0;
    };
    struct HttpListening {
        std::string address;
        std::uint64_t generation = 0;
        std::uint16_t configured_port = 0;
        std::uint16_t bound_port = 0;
    };
    struct HttpError {
        std::string message;
        std::uint64_t generation = 0;
    };

    using Kind = std::variant<SerialConnected, SerialData, Packet, SerialError, OverlongLine, HttpListening, HttpError>;
    Kind kind;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&kind);
    }
};

// A worker event with the local wall-clock time at which it was sent.
struct EventEnvelope {
    WorkerEvent event;
    LocalTime sent_at;
};

inline EventEnvelope stamp_now(WorkerEvent event) { return {std::move(event), local_now()}; }

}  // namespace kantar
