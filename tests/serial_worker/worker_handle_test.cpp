/*
 * Tests the sleep that a stop flag can cut short, the worker handle that shares that flag with a
 * spawned thread, and how config texts become serial port settings. sleep_unless_stopped returns
 * true when the flag was set before or during the wait, and false when the whole duration ran out.
 * The handle test shows request_stop reaching the thread's sleep through the same flag, so the
 * join can finish.
 */
#include "worker_link/worker_handle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "serial/worker/serial_worker.hpp"

namespace kantar {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(SleepUnlessStopped, WaitsTheWholeDurationWhenNotStopped) {
    auto stop = make_stop_flag();
    const auto start = Clock::now();
    EXPECT_FALSE(sleep_unless_stopped(*stop, 250ms));
    const auto took = Clock::now() - start;
    // The lower bound proves the full wait happened; the 2 s upper bound leaves room for a slow
    // machine.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
}

TEST(SleepUnlessStopped, EndsSoonAfterTheFlagIsSet) {
    auto stop = make_stop_flag();
    std::thread setter([stop] {
        std::this_thread::sleep_for(50ms);
        stop->store(true);
    });
    const auto start = Clock::now();
    EXPECT_TRUE(sleep_unless_stopped(*stop, 60s));
    EXPECT_LT(Clock::now() - start, 2s) << "a set flag must cut a long wait short";
    setter.join();
}

TEST(SleepUnlessStopped, ASetFlagReturnsBeforeAnySleep) {
    auto stop = make_stop_flag();
    stop->store(true);
    const auto start = Clock::now();
    // A duration far beyond any real wait: with the flag already set, the call must still return
    // within 50 ms.
    EXPECT_TRUE(sleep_unless_stopped(*stop, std::chrono::milliseconds(UINT64_MAX >> 1)));
    EXPECT_LT(Clock::now() - start, 50ms);
    // A zero wait on an unset flag reports false, because nothing stopped it.
    EXPECT_FALSE(sleep_unless_stopped(*make_stop_flag(), 0ms));
}

TEST(WorkerHandle, StopFlagIsSharedWithTheThread) {
    WorkerHandle h;
    h.stop = make_stop_flag();
    // The thread only sleeps on the shared flag, so it ends only once request_stop sets it.
    auto t = WorkerThread::spawn("deneme", [stop = h.stop] { sleep_unless_stopped(*stop, 60s); });
    ASSERT_TRUE(t) << t.error();
    h.thread = std::move(*t);
    EXPECT_FALSE(h.stop_requested());
    h.request_stop();
    EXPECT_TRUE(h.stop_requested());
    // join yields nothing when the thread ended without a panic.
    EXPECT_FALSE(h.join());
    EXPECT_TRUE(h.is_finished());
}

TEST(SerialPortSettings, MapsTheConfigTexts) {
    struct Case {
        std::uint8_t data_bits;
        std::string parity;
        std::uint8_t stop_bits;
        std::string flow;
        std::uint64_t read_timeout_ms;
        std::uint8_t want_bits;
        SerialParity want_parity;
        SerialStopBits want_stop;
        SerialFlowControl want_flow;
        // The read timeout is capped at 100 ms: 1000 and 500 become 100, while 40, 99 and 0 pass
        // unchanged.
        long want_timeout_ms;
    } cases[] = {
        {8, "None", 1, "None", 1000, 8, SerialParity::None, SerialStopBits::One, SerialFlowControl::None, 100},
        {7, "Even", 2, "Software", 500, 7, SerialParity::Even, SerialStopBits::Two, SerialFlowControl::Software, 100},
        {6, "Odd", 1, "Hardware", 40, 6, SerialParity::Odd, SerialStopBits::One, SerialFlowControl::Hardware, 40},
        {5, "odd", 3, "hardware", 100, 5, SerialParity::None, SerialStopBits::One, SerialFlowControl::None, 100},
        {9, "Mark", 0, "XON", 0, 8, SerialParity::None, SerialStopBits::One, SerialFlowControl::None, 0},
        {4, "", 2, "", 99, 8, SerialParity::None, SerialStopBits::Two, SerialFlowControl::None, 99},
    };
    // Data bits outside 5 to 8 become 8 and stop bits other than 1 or 2 become one. Names that are
    // not an exact match, such as "odd", "Mark" or "XON", map to None.
    for (const auto& c : cases) {
        Config config;
        config.port_name = "/dev/ttyUSB3";
        config.baud_rate = 4800;
        config.data_bits = c.data_bits;
        config.parity = Choice<Parity>::from_name(c.parity);
        config.stop_bits = c.stop_bits;
        config.flow_control = Choice<FlowControl>::from_name(c.flow);
        config.read_timeout_ms = c.read_timeout_ms;
        const auto s = serial_port_settings(config);
        SCOPED_TRACE(c.parity + "/" + c.flow);
        EXPECT_EQ(s.port_name, "/dev/ttyUSB3");
        EXPECT_EQ(s.baud_rate, 4800u);
        EXPECT_EQ(s.data_bits, c.want_bits);
        EXPECT_EQ(s.parity, c.want_parity);
        EXPECT_EQ(s.stop_bits, c.want_stop);
        EXPECT_EQ(s.flow_control, c.want_flow);
        EXPECT_EQ(s.read_timeout.count(), c.want_timeout_ms);
    }
}

}  // namespace
}  // namespace kantar
