// A serial worker's framing context without a port: real record, real data
// channel, and a file logger that is disabled unless a test starts one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_log/file_log.hpp"
#include "worker_link/data_channel.hpp"
#include "serial/framing/framer.hpp"
#include "measurement/measurement.hpp"
#include "settings/config.hpp"

namespace kantar::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

struct FrameFixture {
    explicit FrameFixture(Config c = {}, FileLogHandle log = new_disabled_file_log())
        : config(std::move(c)), channel(new_packet_channel()), file_log(std::move(log)) {}

    FrameContext context() { return FrameContext{config, channel.sender, file_log, measurement, 7}; }

    void feed(LineFramer& f, std::string_view chunk) {
        const auto b = bytes_of(chunk);
        frame_serial_bytes(f, context(), b);
    }

    // What reached the data channel so far, in order: "P:<raw frame>" for a
    // packet and "O:<count>" for an overlong-line report.
    std::vector<std::string> drain() {
        std::vector<std::string> out;
        while (auto e = channel.receiver.receiver.try_recv()) {
            if (auto* p = e->event.get_if<WorkerEvent::Packet>()) {
                out.push_back("P:" + std::string(p->raw.begin(), p->raw.end()));
            } else if (auto* o = e->event.get_if<WorkerEvent::OverlongLine>()) {
                out.push_back("O:" + std::to_string(o->skipped_bytes));
            } else {
                out.push_back("?");
            }
        }
        return out;
    }

    std::vector<WorkerEvent::Packet> drain_packets() {
        std::vector<WorkerEvent::Packet> out;
        while (auto e = channel.receiver.receiver.try_recv())
            if (auto* p = e->event.get_if<WorkerEvent::Packet>()) out.push_back(*p);
        return out;
    }

    MeasurementState record() { return *measurement.lock(); }

    Config config;
    SerialDataChannel channel;
    FileLogHandle file_log;
    MeasurementMutex measurement;
};

}  // namespace kantar::testing
