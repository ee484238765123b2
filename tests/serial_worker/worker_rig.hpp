// One scale's worth of shared state around a serial worker, with helpers that
// wait in bounded polls for what the worker must do first.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/worker/serial_worker.hpp"
#include "support/telegram.hpp"
#include "support/wait_until.hpp"

namespace kantar::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline Config telegram_config(std::string port_name) {
    Config c = telegram_settings(std::move(port_name));
    // A writer thread held up mid-telegram on a busy machine must not get a
    // half frame flushed; the tests of the idle flush set their own time-out.
    c.read_timeout_ms = 60'000;
    c.retry_interval_ms = 200;
    c.auto_reconnect = true;
    return c;
}

struct SeenEvent {
    WorkerEvent event;
    Clock::time_point at;  // when the test took it
};

class WorkerRig {
public:
    explicit WorkerRig(Config c) : config(std::move(c)) {}
    ~WorkerRig() { stop_and_join(); }

    Config config;
    EventMailbox mailbox = new_event_mailbox();
    SerialDataChannel data = new_packet_channel();
    FileLogHandle file_log = new_disabled_file_log();
    SharedMeasurement measurement = std::make_shared<MeasurementMutex>();
    SharedFlag port_open = std::make_shared<std::atomic<bool>>(true);
    std::optional<WorkerHandle> worker;
    std::vector<SeenEvent> events;  // every mailbox event taken so far
    std::uint64_t generation = 7;

    void start(SerialWorkerOptions options = {}) {
        auto w = spawn_serial_thread(config, mailbox.poster, data.sender, file_log, measurement, generation, port_open,
                                     std::move(options));
        ASSERT_TRUE(w) << w.error();
        worker = std::move(*w);
    }

    // Requests the stop and joins; the time it took.
    Clock::duration stop_and_join() {
        if (!worker) return {};
        const auto start = Clock::now();
        worker->request_stop();
        const auto panic = worker->join();
        const auto took = Clock::now() - start;
        EXPECT_FALSE(panic) << *panic;
        worker.reset();
        return took;
    }

    bool finished() const { return !worker || worker->is_finished(); }

    void pump() {
        for (;;) {
            auto e = take_next_event(mailbox.receiver);
            if (!e) return;
            events.push_back({std::move(e->event), Clock::now()});
        }
    }

    // Waits for the next mailbox event (after those already seen) that matches.
    template <class T>
    std::optional<SeenEvent> wait_event(const std::function<bool(const T&)>& match = {}, Clock::duration limit = 20s) {
        std::size_t next = consumed_;
        std::optional<SeenEvent> found;
        wait_until(
            [&] {
                pump();
                for (; next < events.size(); ++next) {
                    const T* e = events[next].event.template get_if<T>();
                    if (e && (!match || match(*e))) {
                        found = events[next];
                        consumed_ = next + 1;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    MeasurementState snapshot() {
        auto g = measurement->lock();
        return *g;
    }

    // Every data-channel envelope queued so far.
    std::vector<WorkerEvent> drain_data() {
        std::vector<WorkerEvent> out;
        while (auto e = data.receiver.receiver.try_recv()) out.push_back(std::move(e->event));
        return out;
    }

    // Data-channel envelopes until `enough` holds for all taken so far (or
    // the limit passes): the worker sends them after it lets go of the
    // record, so the last ones may still be on the way when the counters show.
    std::vector<WorkerEvent> drain_data_until(const std::function<bool(const std::vector<WorkerEvent>&)>& enough,
                                              Clock::duration limit = 20s) {
        std::vector<WorkerEvent> out;
        wait_until(
            [&] {
                for (auto& e : drain_data()) out.push_back(std::move(e));
                return enough(out);
            },
            limit);
        return out;
    }

private:
    std::size_t consumed_ = 0;
};

}  // namespace kantar::testing
