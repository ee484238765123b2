// Fixtures of the controller suites: slots built on a sandboxed settings
// folder with a clock that moves only when the test moves it, a shared
// reservation table, the pump loop as the window drives it (its limits on
// steady time), and readers of the events list.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/controller/controller.hpp"
#include "http/socket.hpp"
#include "settings/checks.hpp"

#include <fmt/format.h>
#include "settings/config_file.hpp"
#include "settings/paths.hpp"
#include "support/loopback_port.hpp"
#include "support/telegram.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace kantar::testing {

using namespace std::chrono_literals;

// A pty-friendly serial setup for telegrams, retried every 250 ms.
inline Config serial_config(std::string port_name, std::uint16_t http_port = 18080) {
    Config c = telegram_settings(std::move(port_name));
    c.retry_interval_ms = 250;
    c.http_port = http_port;
    return c;
}

// The message of an events-list entry without its "[HH:MM:SS] " prefix.
inline std::string message_of(const LogEntry& e) {
    const auto cut = e.text.find("] ");
    return cut == std::string::npos ? e.text : e.text.substr(cut + 2);
}

// Messages oldest first.
inline std::vector<std::string> messages(const ScaleSlot& slot) {
    std::vector<std::string> out;
    for (auto it = slot.events.rbegin(); it != slot.events.rend(); ++it) out.push_back(message_of(*it));
    return out;
}

inline std::size_t count_messages(const ScaleSlot& slot, std::string_view part) {
    return static_cast<std::size_t>(std::count_if(slot.events.begin(), slot.events.end(), [&](const LogEntry& e) {
        return e.text.find(part) != std::string::npos;
    }));
}

inline bool has_message(const ScaleSlot& slot, std::string_view part) { return count_messages(slot, part) > 0; }

// Pumps the slot as the window does, until `done` holds or the limit passes.
inline bool pump_until(ScaleSlot& slot, const std::function<bool()>& done, std::chrono::milliseconds limit = 10s,
                       std::chrono::milliseconds frame = 10ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        poll_worker_events(slot);
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(frame);
    }
}

// Pumps for a while whatever happens (to show that something does not happen).
inline void pump_for(ScaleSlot& slot, std::chrono::milliseconds span, std::chrono::milliseconds frame = 10ms) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        poll_worker_events(slot);
        std::this_thread::sleep_for(frame);
    }
}

class ControllerTest : public ::testing::Test {
protected:
    SandboxedHome home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    SharedReservations table = std::make_shared<ReservationTable>();

    ScaleSlotOptions options() const {
        ScaleSlotOptions o;
        o.clock = clock;
        o.com_scan_body = [](Sender<PortListResult> tx) { (void)tx.try_send(PortListResult{}); };
        o.net_scan_body = [](Sender<NetScanResult> tx) { (void)tx.try_send(NetScanResult{}); };
        return o;
    }

    // Writes `config` as the scale's standard settings file and builds its slot
    // on the shared table (test profile: no autostart file is touched).
    std::unique_ptr<ScaleSlot> make_slot(std::uint64_t id, const Config& config, bool test_profile = true) {
        const auto path = scale_config_path(id);
        auto saved = save_config(path, config);
        EXPECT_TRUE(saved) << (saved ? "" : saved.error());
        return adopt(std::make_unique<ScaleSlot>(id, test_profile, path, options()));
    }

    std::unique_ptr<ScaleSlot> adopt(std::unique_ptr<ScaleSlot> slot) {
        slot->reservations = table;
        return slot;
    }

    static void publish(std::initializer_list<const ScaleSlot*> slots) {
        std::vector<const ScaleSlot*> list(slots);
        publish_reservations(std::span<const ScaleSlot* const>(list));
    }

    std::vector<Reservation> table_entries() const { return reservations_in_force(*table); }
};

// Fixtures of suites split between the shared and the pty files (one type
// per suite name).
class ConstructionTest : public ControllerTest {};
class PumpTest : public ControllerTest {};
class WorkerControlTest : public ControllerTest {};

// Holds listening sockets on 127.0.0.1 for a run of consecutive ports.
class PortBlock {
public:
    explicit PortBlock(std::uint16_t count);
    std::uint16_t first() const { return first_; }
    std::uint16_t count() const { return static_cast<std::uint16_t>(sockets_.size()); }
    void release() { sockets_.clear(); }

private:
    std::uint16_t first_ = 0;
    std::vector<Socket> sockets_;
};

}  // namespace kantar::testing
