// Worker behaviour that is defined by real time: retry intervals, the idle
// flush and the presence checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pty_pair.hpp"
#include "support/temp_dir.hpp"
#include "worker_rig.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using namespace kantar::testing;
using Connected = WorkerEvent::SerialConnected;
using SerialError = WorkerEvent::SerialError;

// Points `link` at `target`, replacing an older link in one step.
void relink(const fs::path& link, const std::string& target) {
    const fs::path fresh = link.string() + ".new";
    fs::remove(fresh);
    fs::create_symlink(target, fresh);
    fs::rename(fresh, link);
}

TEST(SerialWorkerTiming, HangUpIsRetriedAndReconnectsAtTheSamePath) {
    TempDir dir;
    const fs::path link = dir / "ttyUSB0";
    auto first = std::make_unique<PtyPair>();
    relink(link, first->slave_path());
    Config config = telegram_config(link.string());
    config.retry_interval_ms = 400;
    WorkerRig rig(config);
    rig.start();
    auto connected = rig.wait_event<Connected>();
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->event.get_if<Connected>()->attempt, 1u);
    ASSERT_TRUE(first->write_all(telegram(1200)));
    ASSERT_TRUE(wait_until([&] { return rig.snapshot().value == value_text(1200); }));

    // Unplug: the old pty goes, a new one appears under the same name.
    PtyPair second;
    relink(link, second.slave_path());
    const auto unplugged = Clock::now();
    first->close_master();

    auto error = rig.wait_event<SerialError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->event.get_if<SerialError>()->message, "Seri okuma hatası: Input/output error");
    EXPECT_TRUE(error->event.get_if<SerialError>()->will_retry);
    ASSERT_TRUE(wait_until([&] { return !rig.port_open->load(); }));
    EXPECT_FALSE(rig.snapshot().connected);
    EXPECT_EQ(rig.snapshot().value, "0");

    auto again = rig.wait_event<Connected>();
    ASSERT_TRUE(again) << "no reconnect";
    EXPECT_EQ(again->event.get_if<Connected>()->attempt, 2u);
    EXPECT_GE(again->at - unplugged, 400ms) << "reconnected before the retry interval";
    EXPECT_LT(again->at - unplugged, 5s);
    EXPECT_TRUE(rig.port_open->load());

    ASSERT_TRUE(second.write_all(telegram(-75)));
    ASSERT_TRUE(wait_until([&] { return rig.snapshot().value == value_text(-75); }));
    EXPECT_EQ(rig.snapshot().valid_packets, 2u) << "counters carry over reconnects";
    first.reset();
}

TEST(SerialWorkerTiming, MissingPortIsRetriedUntilItAppears) {
    TempDir dir;
    const fs::path link = dir / "ttyACM0";
    Config config = telegram_config(link.string());
    config.retry_interval_ms = 250;
    WorkerRig rig(config);
    const auto started = Clock::now();
    rig.start();
    for (std::uint64_t attempt = 1; attempt <= 3; ++attempt) {
        auto error = rig.wait_event<SerialError>();
        ASSERT_TRUE(error) << "attempt " << attempt;
        const auto& e = *error->event.get_if<SerialError>();
        EXPECT_EQ(e.message, "Port açılamadı (deneme " + std::to_string(attempt) + "): No such file or directory");
        EXPECT_TRUE(e.will_retry);
        EXPECT_EQ(e.generation, 7u);
        EXPECT_GE(error->at - started, (attempt - 1) * 250ms) << "attempt " << attempt << " came early";
        EXPECT_FALSE(rig.port_open->load());
    }
    PtyPair pty;
    relink(link, pty.slave_path());
    auto connected = rig.wait_event<Connected>();
    ASSERT_TRUE(connected);
    EXPECT_GE(connected->event.get_if<Connected>()->attempt, 4u);
    ASSERT_TRUE(pty.write_all(telegram(3)));
    ASSERT_TRUE(wait_until([&] { return rig.snapshot().valid_packets == 1; }));
}

TEST(SerialWorkerTiming, StopDuringTheRetryWaitEndsAtOnceAndPostsNothing) {
    TempDir dir;
    Config config = telegram_config((dir / "absent").string());
    config.retry_interval_ms = 30'000;
    WorkerRig rig(config);
    rig.start();
    ASSERT_TRUE(rig.wait_event<SerialError>());
    const auto took = rig.stop_and_join();
    EXPECT_LT(took, 500ms) << "the retry wait must notice a stop within about 100 ms";
    rig.pump();
    EXPECT_EQ(rig.events.size(), 1u) << "nothing after the stop";
    EXPECT_TRUE(rig.drain_data().empty());
}

TEST(SerialWorkerTiming, HalfFrameIsFlushedAfterTheReadTimeOut) {
    for (std::uint64_t timeout_ms : {150u, 500u}) {
        SCOPED_TRACE(timeout_ms);
        PtyPair pty;
        Config config = telegram_config(pty.slave_path());
        config.read_timeout_ms = timeout_ms;
        WorkerRig rig(config);
        rig.start();
        ASSERT_TRUE(rig.wait_event<Connected>());
        // Taken before the write: the worker may read the bytes before this
        // thread runs again, and its time-out counts from that read.
        const auto written = Clock::now();
        ASSERT_TRUE(pty.write_all("A+004711 kg"));  // no line ending
        ASSERT_TRUE(wait_until([&] { return rig.snapshot().valid_packets == 1; }));
        const auto waited = Clock::now() - written;
        EXPECT_GE(waited, std::chrono::milliseconds(timeout_ms)) << "flushed before the read time-out";
        EXPECT_LT(waited, std::chrono::milliseconds(timeout_ms) + 5s);
        EXPECT_EQ(rig.snapshot().value, "+004711");
    }
}

TEST(SerialWorkerTiming, SkippedBytesAreReportedDuringAPause) {
    PtyPair pty;
    Config config = telegram_config(pty.slave_path());
    config.max_frame_bytes = 8;
    config.read_timeout_ms = 150;
    WorkerRig rig(config);
    rig.start();
    ASSERT_TRUE(rig.wait_event<Connected>());
    std::vector<std::uint64_t> reports;
    const auto overlong_reports = [&] {
        for (const auto& e : rig.drain_data())
            if (const auto* o = e.get_if<WorkerEvent::OverlongLine>()) reports.push_back(o->skipped_bytes);
        return reports.size();
    };

    // Cut after 8 bytes; the 5 after them are skipped and, after the pause,
    // reported while the rest of the line is still skipped.
    const auto written = Clock::now();  // before the write, as the worker may read it at once
    ASSERT_TRUE(pty.write_all("A+000001EXTRA"));
    ASSERT_TRUE(wait_until([&] { return overlong_reports() >= 1; })) << "no report during the pause";
    EXPECT_GE(Clock::now() - written, 150ms) << "reported before the read time-out";
    ASSERT_TRUE(pty.write_all("XYZ\n"));
    ASSERT_TRUE(wait_until([&] { return overlong_reports() >= 2; }));
    EXPECT_EQ(reports, (std::vector<std::uint64_t>{5, 3}));
    EXPECT_EQ(rig.snapshot().discarded_bytes, 8u);
    EXPECT_EQ(rig.snapshot().valid_packets, 1u);
}

TEST(SerialWorkerTiming, StopOfAnIdleConnectedWorkerEndsItAtOnce) {
    // The read loop sleeps in one wait that the stop wakes, not in slices
    // of 100 ms: five stops take far less than one slice each.
    Clock::duration total{};
    for (int i = 0; i < 5; ++i) {
        PtyPair pty;
        Config config = telegram_config(pty.slave_path());
        config.read_timeout_ms = 1000;
        WorkerRig rig(config);
        rig.start();
        ASSERT_TRUE(rig.wait_event<Connected>());
        std::this_thread::sleep_for(20ms);  // let it settle into its wait
        total += rig.stop_and_join();
    }
    EXPECT_LT(total, 100ms);
}

// A fixture sysfs that lists the pty under a USB name, so presence checks run.
class ListedPty {
public:
    ListedPty() {
        const fs::path node = sys() / "devices" / "usb1" / "1-1" / "1-1:1.0" / "ttyUSB0" / "tty" / "ttyUSB0";
        fs::create_directories(node);
        fs::create_directories(sys() / "class" / "tty");
        fs::create_directories(dev());
        fs::create_symlink(node, sys() / "class" / "tty" / "ttyUSB0");
        fs::create_symlink(node.parent_path().parent_path(), node / "device");
        write_file(sys() / "devices" / "usb1" / "1-1" / "idVendor", "0403\n");
        write_file(sys() / "devices" / "usb1" / "1-1" / "idProduct", "6001\n");
        fs::create_symlink(pty.slave_path(), dev() / "ttyUSB0");
    }
    fs::path sys() const { return dir_ / "sys"; }
    fs::path dev() const { return dir_ / "dev"; }
    std::string port_name() const { return (dev() / "ttyUSB0").string(); }
    SerialWorkerOptions options() const { return {{sys(), dev()}}; }
    void unlist() { fs::remove(sys() / "class" / "tty" / "ttyUSB0"); }
    // The listing fails (class/tty is no folder), then works again.
    void break_listing() {
        fs::rename(sys() / "class" / "tty", sys() / "class" / "tty.away");
        write_file(sys() / "class" / "tty", "no folder");
    }
    void restore_listing() {
        fs::remove(sys() / "class" / "tty");
        fs::rename(sys() / "class" / "tty.away", sys() / "class" / "tty");
    }

    PtyPair pty;

private:
    TempDir dir_;
};

// Connects and waits until a first telegram is counted: by then the read
// loop has listed the port, so a later unlisting is what its checks see.
// Returns when that telegram was seen.
Clock::time_point start_reading(WorkerRig& rig, const ListedPty& listed) {
    rig.start(listed.options());
    EXPECT_TRUE(rig.wait_event<Connected>());
    EXPECT_TRUE(listed.pty.write_all(telegram(0)));
    EXPECT_TRUE(wait_until([&] { return rig.snapshot().valid_packets == 1; }));
    return Clock::now();
}

TEST(SerialWorkerTiming, PortMissingFromTheListTwiceEndsTheReadLoop) {
    ListedPty listed;
    Config config = telegram_config(listed.port_name());
    config.retry_interval_ms = 60'000;
    WorkerRig rig(config);
    start_reading(rig, listed);

    // The adapter vanishes from the list while the reads go on returning nothing.
    listed.unlist();
    const auto vanished = Clock::now();
    auto error = rig.wait_event<SerialError>({}, 15s);
    ASSERT_TRUE(error) << "a port gone from the list must end the read loop";
    EXPECT_EQ(error->event.get_if<SerialError>()->message,
              "Seri okuma hatası: " + listed.port_name() + " port listesinde görünmüyor");
    EXPECT_TRUE(error->event.get_if<SerialError>()->will_retry);
    EXPECT_GE(error->at - vanished, 3s) << "two checks at least 3 s apart are needed";
    EXPECT_LT(error->at - vanished, 10s);
}

TEST(SerialWorkerTiming, DataPostponesThePresenceCheckButKeepsTheAbsentMark) {
    ListedPty listed;
    Config config = telegram_config(listed.port_name());
    config.retry_interval_ms = 60'000;
    WorkerRig rig(config);
    const auto first_data = start_reading(rig, listed);
    listed.unlist();

    // Checks: ~3 s (absent, marked); data at 4.5 s holds the next one off
    // to ~7.5 s, which ends the loop. Had the data cleared the mark, the end
    // would come near 10.5 s.
    std::this_thread::sleep_until(first_data + 4500ms);
    rig.pump();
    for (const auto& e : rig.events) ASSERT_FALSE(e.event.is<SerialError>()) << "ended before the data";
    const auto last_data = Clock::now();  // before the write, as the worker may read it at once
    ASSERT_TRUE(listed.pty.write_all(telegram(2)));

    auto error = rig.wait_event<SerialError>({}, 15s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->event.get_if<SerialError>()->message,
              "Seri okuma hatası: " + listed.port_name() + " port listesinde görünmüyor");
    EXPECT_GE(error->at - last_data, 3s) << "data must postpone the check by 3 s";
    // Had the data cleared the mark, the end would come 6 s after it at the
    // earliest; counted from the data, a late wake of this thread costs nothing.
    EXPECT_LT(error->at - last_data, 5500ms) << "data must not clear the absent mark";
    EXPECT_EQ(rig.snapshot().valid_packets, 2u);
}

TEST(SerialWorkerTiming, FailedListingClearsTheAbsentMark) {
    ListedPty listed;
    Config config = telegram_config(listed.port_name());
    config.retry_interval_ms = 60'000;
    WorkerRig rig(config);
    const auto first_data = start_reading(rig, listed);
    listed.unlist();

    // Checks: ~3 s absent (marked), ~6 s listing failed (mark cleared),
    // ~9 s absent (marked again), ~12 s absent: the end. Had the failed
    // listing kept the mark, the end would come at ~9 s.
    std::this_thread::sleep_until(first_data + 4500ms);
    listed.break_listing();
    std::this_thread::sleep_until(first_data + 7500ms);
    listed.restore_listing();

    auto error = rig.wait_event<SerialError>({}, 15s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->event.get_if<SerialError>()->message,
              "Seri okuma hatası: " + listed.port_name() + " port listesinde görünmüyor");
    EXPECT_GE(error->at - first_data, 10500ms) << "a failed listing must clear the absent mark";
    EXPECT_LT(error->at - first_data, 16s);
}

// A panic on another thread while it holds the record's lock (the GUI's
// reader) must end an idle connection at once, not at the worker's next look
// at the mark: the worker just woke for data, so a look once a second comes
// about a second later.
TEST(SerialWorkerTiming, BrokenMarkEndsAnIdleConnectionAtOnce) {
    PtyPair pty;
    WorkerRig rig(telegram_config(pty.slave_path()));
    rig.start();
    ASSERT_TRUE(rig.wait_event<Connected>());
    ASSERT_TRUE(pty.write_all(telegram(0)));
    ASSERT_TRUE(wait_until([&] { return rig.snapshot().valid_packets == 1; }));

    std::thread([&] {
        try {
            auto guard = rig.measurement->try_lock();
            throw std::runtime_error("panik");
        } catch (const std::runtime_error&) {}
    }).join();
    // Not a look at the mark here: the woken worker may already have ended
    // and cleared it. Its error text below says it saw the mark.
    const auto marked = Clock::now();
    auto error = rig.wait_event<SerialError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->event.get_if<SerialError>()->message, "Seri okuma hatası: " + std::string(kMeasurementBrokenText));
    EXPECT_LT(error->at - marked, 400ms) << "woken by the mark";
}

// Voluntary and involuntary context switches of this process's "seri" thread.
std::optional<long> serial_thread_switches() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (read_file(task.path() / "comm") != "seri\n") continue;
        std::ifstream status(task.path() / "status");
        long total = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
        }
        return total;
    }
    return std::nullopt;
}

TEST(SerialWorkerTiming, IdleConnectedWorkerSleeps) {
    // Listed, so its presence checks run too: the busiest idle case.
    ListedPty listed;
    WorkerRig rig(telegram_config(listed.port_name()));
    start_reading(rig, listed);
    const auto before = serial_thread_switches();
    ASSERT_TRUE(before) << "no seri thread";
    const auto from = Clock::now();
    std::this_thread::sleep_for(3s);
    const auto after = serial_thread_switches();
    ASSERT_TRUE(after);
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    const double per_second = static_cast<double>(*after - *before) / seconds;
    std::printf("idle connected serial worker: %.1f context switches/s\n", per_second);
    EXPECT_LE(per_second, 5.0) << "an idle worker must sleep, not poll";
    EXPECT_TRUE(rig.snapshot().connected);
}

}  // namespace
}  // namespace kantar
