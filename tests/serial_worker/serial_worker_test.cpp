/*
 * Runs the serial worker end to end on Linux against pty pairs. Each test builds a WorkerRig
 * around a telegram config that names the slave path, starts the worker thread and waits for
 * Connected or SerialError events. It then drives bytes or hang-ups through the master and checks
 * the measurement record through snapshot, the data channel through drain_data and the shared
 * port_open flag. The cases cover chunked input, line settings, stopping, failures with and
 * without auto_reconnect, exclusivity, floods, a broken measurement lock, the events log, port
 * listing under a made-up sysfs tree, release of the descriptor on hang-up, a port held by another
 * process, the after_read hook and the thread's name. Waits go through wait_until, so a stuck
 * worker shows up as a failed assertion.
 */
#include "serial/worker/serial_worker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "pty_pair.hpp"
#include "support/temp_dir.hpp"
#include "worker_rig.hpp"

namespace kantar {
namespace {

using namespace kantar::testing;
using Connected = WorkerEvent::SerialConnected;
using SerialError = WorkerEvent::SerialError;

TEST(SerialWorker, TelegramsInOddChunksReachTheRecord) {
    PtyPair pty;
    WorkerRig rig(telegram_config(pty.slave_path()));
    rig.start();
    auto connected = rig.wait_event<Connected>();
    ASSERT_TRUE(connected) << "no connect event";
    // The first connect is attempt 1 and carries the rig's generation 7.
    EXPECT_EQ(connected->event.get_if<Connected>()->attempt, 1u);
    EXPECT_EQ(connected->event.get_if<Connected>()->generation, 7u);
    EXPECT_TRUE(rig.port_open->load());

    std::string stream;
    // Values run from 1*37-500 = -463 to 40*37-500 = 980, so both signs occur.
    for (long v = 1; v <= 40; ++v) stream += telegram(v * 37 - 500);
    // One invalid line gives one invalid packet and sets last_error to the start-byte message for
    // 0x58.
    stream += "X+000001 kg\r\n";  // wrong start byte
    stream += telegram(424242);
    // The sizes cycle, 124 bytes a round, so telegrams are cut at many different points.
    const std::size_t chunk_sizes[] = {1, 3, 7, 13, 29, 2, 64, 5};
    std::size_t at = 0;
    for (std::size_t i = 0; at < stream.size(); ++i) {
        // The last chunk is clipped to whatever remains of the stream.
        const std::size_t n = std::min(chunk_sizes[i % std::size(chunk_sizes)], stream.size() - at);
        ASSERT_TRUE(pty.write_all(std::string_view(stream).substr(at, n)));
        at += n;
    }

    // 41 valid packets: the 40 telegrams plus the final one after the invalid line.
    ASSERT_TRUE(wait_until([&] { return rig.snapshot().valid_packets == 41; }))
        << "valid packets: " << rig.snapshot().valid_packets;
    ASSERT_TRUE(wait_until([&] { return rig.snapshot().invalid_packets == 1; }));
    const auto state = rig.snapshot();
    EXPECT_EQ(state.value, value_text(424242));
    // received_bytes counts every byte, including those of the invalid line.
    EXPECT_EQ(state.received_bytes, stream.size());
    EXPECT_EQ(state.discarded_bytes, 0u);
    EXPECT_EQ(state.last_error, "Başlangıç karakteri kabul edilmiyor: 0x58");
    EXPECT_TRUE(state.connected);

    // Every byte went to the GUI as a raw chunk of at most 64 bytes, and each
    // packet came after the chunk that completed it.
    std::vector<std::size_t> ends;  // offset just past each telegram
    // One end offset for each '\n', 42 in all: one for each packet event, valid or not.
    for (std::size_t p = stream.find('\n'); p != std::string::npos; p = stream.find('\n', p + 1)) ends.push_back(p + 1);
    const auto packet_count = [](const std::vector<WorkerEvent>& events) {
        return std::count_if(events.begin(), events.end(),
                             [](const WorkerEvent& e) { return e.is<WorkerEvent::Packet>(); });
    };
    std::size_t raw_bytes = 0;
    std::size_t packets = 0;
    for (const auto& e : rig.drain_data_until([&](const auto& events) { return packet_count(events) >= 42; })) {
        if (const auto* chunk = e.get_if<WorkerEvent::SerialData>()) {
            EXPECT_EQ(chunk->port_name, pty.slave_path());
            EXPECT_EQ(chunk->generation, 7u);
            // A chunk of n bytes is shown as 3n-1 characters ("4A 20 …"), so (size+1)/3 gives n
            // back: 29 characters means 10 bytes.
            const std::size_t n = (chunk->hex.size() + 1) / 3;
            EXPECT_LE(n, 64u);
            raw_bytes += n;
        } else if (const auto* packet = e.get_if<WorkerEvent::Packet>()) {
            ASSERT_LT(packets, ends.size());
            // Packet k may only arrive once the raw chunks have covered the offset just past
            // telegram k.
            EXPECT_GE(raw_bytes, ends[packets]) << "packet " << packets << " arrived before its bytes";
            EXPECT_EQ(packet->generation, 7u);
            ++packets;
        }
    }
    EXPECT_EQ(raw_bytes, stream.size());
    EXPECT_EQ(packets, 42u);
}

TEST(SerialWorker, AppliesTheConfiguredLine) {
    struct Case {
        std::uint32_t baud;
        speed_t speed;
        std::uint8_t stop_bits;
        std::string flow;
    } cases[] = {{19200, B19200, 2, "Hardware"}, {4800, B4800, 1, "Software"}, {115200, B115200, 1, "None"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        PtyPair pty;
        Config config = telegram_config(pty.slave_path());
        config.baud_rate = c.baud;
        config.stop_bits = c.stop_bits;
        config.flow_control = Choice<FlowControl>::from_name(c.flow);
        WorkerRig rig(config);
        rig.start();
        ASSERT_TRUE(rig.wait_event<Connected>());
        termios tio{};
        // The speed is read through the helper's own slave descriptor while the worker holds the
        // port.
        ASSERT_EQ(tcgetattr(pty.slave_fd(), &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.stop_bits == 2);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.flow == "Hardware");
        EXPECT_EQ((tio.c_iflag & IXON) != 0, c.flow == "Software");
        EXPECT_EQ((tio.c_iflag & IXOFF) != 0, c.flow == "Software");
        EXPECT_FALSE(tio.c_lflag & ICANON);
    }
}

TEST(SerialWorker, NonStandardRateReachesTheLine) {
    PtyPair pty;
    Config config = telegram_config(pty.slave_path());
    config.baud_rate = 12345;
    WorkerRig rig(config);
    rig.start();
    ASSERT_TRUE(rig.wait_event<Connected>());
    // A rate with no B-constant must reach the line through termios2.
    EXPECT_EQ(output_speed_termios2(pty.slave_fd()), 12345);
}

TEST(SerialWorker, StopWhileReadingEndsWithoutAnError) {
    PtyPair pty;
    WorkerRig rig(telegram_config(pty.slave_path()));
    rig.start();
    ASSERT_TRUE(rig.wait_event<Connected>());
    ASSERT_TRUE(pty.write_all(telegram(5)));
    ASSERT_TRUE(wait_until([&] { return rig.snapshot().valid_packets == 1; }));
    // This incomplete frame is pending when the stop comes, and must produce neither a packet nor
    // an error.
    ASSERT_TRUE(pty.write_all("A+0000"));  // a half frame, dropped by the stop
    rig.stop_and_join();
    rig.pump();
    // The events gathered by pump must hold no SerialError.
    for (const auto& e : rig.events) EXPECT_FALSE(e.event.is<SerialError>()) << "a stop is no error";
    const auto state = rig.snapshot();
    EXPECT_FALSE(state.connected);
    EXPECT_EQ(state.value, "0");
    EXPECT_FALSE(state.last_valid_at);
    // Stopping clears the connection, the value and last_valid_at, but keeps the counters.
    EXPECT_EQ(state.valid_packets, 1u) << "counters carry over";
    EXPECT_FALSE(rig.port_open->load());
    // The worker's close must also clear TIOCEXCL.
    EXPECT_EQ(exclusive_mark_of(pty.slave_path()), 0) << "the port must be released unmarked";
}

TEST(SerialWorker, WithoutAutoReconnectOneFailureEndsTheWorker) {
    testing::TempDir dir;
    struct Case {
        const char* what;
        bool hang_up;
    } cases[] = {{"missing port", false}, {"hang-up", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        // The missing port is a name in an empty temporary directory. The hang-up case uses the
        // live pty.
        Config config = telegram_config(c.hang_up ? pty.slave_path() : (dir / "ttyUSB9").string());
        config.auto_reconnect = false;
        // A short retry interval means that any retry, if one wrongly happened, would show
        // quickly.
        config.retry_interval_ms = 10;
        WorkerRig rig(config);
        rig.start();
        if (c.hang_up) {
            ASSERT_TRUE(rig.wait_event<Connected>());
            pty.close_master();
        }
        auto error = rig.wait_event<SerialError>();
        ASSERT_TRUE(error);
        const auto& e = *error->event.get_if<SerialError>();
        EXPECT_FALSE(e.will_retry);
        if (c.hang_up) {
            // A hang-up reads as EIO, whose system text follows the worker's read-error prefix.
            EXPECT_EQ(e.message, "Seri okuma hatası: Input/output error");
        } else {
            EXPECT_EQ(e.message, "Port açılamadı (deneme 1): No such file or directory");
        }
        ASSERT_TRUE(wait_until([&] { return rig.finished(); })) << "the worker must end by itself";
        rig.pump();
        // The hang-up case has Connected plus SerialError, the missing port only the error.
        EXPECT_EQ(rig.events.size(), c.hang_up ? 2u : 1u) << "no further attempt";
        EXPECT_FALSE(rig.port_open->load());
    }
}

TEST(SerialWorker, SecondWorkerOnTheSamePortIsRefusedAndTheFirstKeepsEveryByte) {
    PtyPair pty;
    WorkerRig first(telegram_config(pty.slave_path()));
    first.start();
    ASSERT_TRUE(first.wait_event<Connected>());

    Config second_config = telegram_config(pty.slave_path());
    // Without reconnect, the refused worker ends after its one attempt.
    second_config.auto_reconnect = false;
    WorkerRig second(second_config);
    second.start();
    auto refused = second.wait_event<SerialError>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->event.get_if<SerialError>()->message, "Port açılamadı (deneme 1): Device or resource busy");
    ASSERT_TRUE(wait_until([&] { return second.finished(); }));

    std::string stream;
    for (long v = 0; v < 500; ++v) stream += telegram(v);
    ASSERT_TRUE(pty.write_all(stream));
    ASSERT_TRUE(wait_until([&] { return first.snapshot().valid_packets == 500; })) << first.snapshot().valid_packets;
    const auto state = first.snapshot();
    EXPECT_EQ(state.received_bytes, stream.size());
    EXPECT_EQ(state.invalid_packets, 0u);
    // Each rig has its own record, so the refused worker counted nothing.
    EXPECT_EQ(second.snapshot().received_bytes, 0u);

    first.stop_and_join();
    EXPECT_EQ(exclusive_mark_of(pty.slave_path()), 0);
}

TEST(SerialWorker, FloodOfTelegramsIsCountedCompletely) {
    PtyPair pty;
    Config config = telegram_config(pty.slave_path());
    WorkerRig rig(config);
    rig.start();
    ASSERT_TRUE(rig.wait_event<Connected>());

    constexpr long kTelegrams = 20'000;
    std::string stream;
    // The reserve assumes about 13 bytes per telegram.
    stream.reserve(kTelegrams * 13);
    for (long v = 0; v < kTelegrams; ++v) stream += telegram(v);
    ASSERT_TRUE(pty.write_all(stream));
    // 20,000 telegrams get a 60 s limit in place of the default wait.
    ASSERT_TRUE(wait_until([&] { return rig.snapshot().valid_packets == kTelegrams; }, 60s))
        << "valid packets: " << rig.snapshot().valid_packets;
    const auto state = rig.snapshot();
    EXPECT_EQ(state.received_bytes, stream.size());
    EXPECT_EQ(state.invalid_packets, 0u);
    EXPECT_EQ(state.discarded_bytes, 0u);
    EXPECT_EQ(state.value, value_text(kTelegrams - 1));
}

TEST(SerialWorker, BrokenMeasurementLockEndsTheWorkerWithoutRetry) {
    const std::string broken(kMeasurementBrokenText);
    struct Case {
        const char* what;
        bool while_reading;
        std::string message;
    } cases[] = {{"at connect", false, broken}, {"while reading", true, "Seri okuma hatası: " + broken}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        WorkerRig rig(telegram_config(pty.slave_path()));
        // Marked before start, the lock fails the worker at connect. Marked after Connected, it
        // fails the worker during reading.
        if (!c.while_reading) rig.measurement->mark_broken();
        rig.start();
        if (c.while_reading) {
            ASSERT_TRUE(rig.wait_event<Connected>());
            rig.measurement->mark_broken();
        }
        auto error = rig.wait_event<SerialError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->event.get_if<SerialError>()->message, c.message);
        EXPECT_FALSE(error->event.get_if<SerialError>()->will_retry);
        ASSERT_TRUE(wait_until([&] { return rig.finished(); }));
        rig.stop_and_join();
        // The worker's exit clears the broken mark, so the record can be used again.
        EXPECT_FALSE(rig.measurement->is_broken()) << "the worker's exit clears the mark";
        EXPECT_FALSE(rig.port_open->load());

        // A new worker on the same record connects normally.
        WorkerRig again(telegram_config(pty.slave_path()));
        // The new rig takes the same record, which shows that the mark really was cleared.
        again.measurement = rig.measurement;
        again.start();
        EXPECT_TRUE(again.wait_event<Connected>());
    }
}

TEST(SerialWorker, TransitionsGoToTheEventsLogFile) {
    SandboxedHome home;
    testing::TempDir dir;
    // The link does not exist yet, so the first opens fail with ENOENT.
    const auto link = dir / "ttyUSB0";
    const auto log_dir = dir / "logs";
    Config config = telegram_config(link.string());
    // A 60 s retry interval keeps a reconnecting worker at its first attempt for the whole test.
    config.retry_interval_ms = 60'000;
    FileLogHandle file_log = start_file_log(log_dir, false, 30);
    for (bool reconnect : {true, false}) {
        config.auto_reconnect = reconnect;
        WorkerRig rig(config);
        // All rigs write into one shared file log, which is shut down once at the end.
        rig.file_log = file_log;
        rig.start();
        auto error = rig.wait_event<SerialError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->event.get_if<SerialError>()->will_retry, reconnect);
    }
    PtyPair pty;
    // Creating the link now lets the next worker connect through it.
    std::filesystem::create_symlink(pty.slave_path(), link);
    {
        WorkerRig ok(config);
        ok.file_log = file_log;
        ok.start();
        ASSERT_TRUE(ok.wait_event<Connected>());
    }
    // Leaving the scope above ends the rig before the log is shut down. A falsy result means the
    // shutdown had no error.
    EXPECT_FALSE(shutdown_file_log(file_log));

    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(log_dir))
        if (entry.path().filename().string().starts_with("olaylar")) text += read_file(entry.path());
    const std::string open_failed = "Port açılamadı (deneme 1): No such file or directory\n";
    // Both failure lines carry the same open message. The one that will retry has an extra prefix
    // before it.
    EXPECT_NE(text.find(" Hata: Yeniden bağlanacak: " + open_failed), std::string::npos) << text;
    EXPECT_NE(text.find(" Hata: " + open_failed), std::string::npos) << text;
    // The connect line names the port as configured, here the link, together with its attempt.
    EXPECT_NE(text.find(" Bilgi: Bağlı: " + link.string() + " (deneme 1)\n"), std::string::npos) << text;
}

TEST(SerialWorker, PortPresenceComesFromTheListing) {
    testing::TempDir dir;
    const auto sys = dir / "sys";
    // A made-up sysfs tree: the device node, a class/tty entry linking to it, and a device link
    // from the node.
    const auto node = sys / "devices" / "pnp0" / "00:01" / "tty" / "ttyS0";
    std::filesystem::create_directories(node);
    std::filesystem::create_directories(sys / "class" / "tty");
    std::filesystem::create_symlink(node, sys / "class" / "tty" / "ttyS0");
    // The node's device link points two levels up, to the pnp0/00:01 directory.
    std::filesystem::create_symlink(node.parent_path().parent_path(), node / "device");
    const PortListingRoots roots{sys, dir / "dev"};
    EXPECT_EQ(is_port_listed((dir / "dev" / "ttyS0").string(), roots), PortPresence::Present);
    EXPECT_EQ(is_port_listed((dir / "dev" / "ttyS1").string(), roots), PortPresence::Absent);
    // A bare name is not matched against dev/ttyS0.
    EXPECT_EQ(is_port_listed("ttyS0", roots), PortPresence::Absent) << "names compare exactly";

    std::filesystem::create_directories(dir / "broken" / "class");
    // When class/tty is a file instead of a directory, the listing fails. The result is
    // ListingFailed, not Absent.
    testing::write_file(dir / "broken" / "class" / "tty", "no directory");
    EXPECT_EQ(is_port_listed("/dev/ttyS0", {dir / "broken", dir / "dev"}), PortPresence::ListingFailed);

    // Listed by its stable link, the device is still present under the
    // kernel name and under any other link that leads to it.
    PtyPair pty;
    std::filesystem::create_directories(dir / "dev" / "serial" / "by-id");
    // The relative target resolves from dev/serial/by-id to dev/ttyS0, which does not exist yet at
    // this point.
    std::filesystem::create_symlink("../../ttyS0", dir / "dev" / "serial" / "by-id" / "pci-Moxa-port0");
    EXPECT_EQ(is_port_listed((dir / "dev" / "ttyS0").string(), roots), PortPresence::Present)
        << "the kernel name of a port listed by its link";
    // From here on, dev/ttyS0 and a second link both lead to the pty. Every name that reaches the
    // listed device counts as present.
    std::filesystem::create_symlink(pty.slave_path(), dir / "dev" / "ttyS0");
    std::filesystem::create_symlink(pty.slave_path(), dir / "kantar-port");
    struct Case {
        std::filesystem::path name;
        PortPresence presence;
    } cases[] = {
        {dir / "dev" / "serial" / "by-id" / "pci-Moxa-port0", PortPresence::Present},
        {dir / "dev" / "ttyS0", PortPresence::Present},
        {dir / "kantar-port", PortPresence::Present},
        {pty.slave_path(), PortPresence::Present},
        {dir / "dev" / "ttyS1", PortPresence::Absent},
    };
    for (const auto& c : cases) EXPECT_EQ(is_port_listed(c.name.string(), roots), c.presence) << c.name;
}

TEST(SerialWorker, HangUpReleasesThePortBeforeTheRetryWait) {
    PtyPair pty;
    Config config = telegram_config(pty.slave_path());
    config.retry_interval_ms = 60'000;
    WorkerRig rig(config);
    rig.start();
    ASSERT_TRUE(rig.wait_event<Connected>());
    // Descriptors of this process on the port, the pty's own aside. By the
    // node, not the name: a hung-up pty's name reads "… (deleted)".
    struct stat port {};
    // The port's device and inode identify it even after a hang-up has changed the name shown for
    // it.
    ASSERT_EQ(fstat(pty.slave_fd(), &port), 0);
    const auto worker_descriptors = [&] {
        std::size_t n = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            struct stat st {};
            // The helper's own slave descriptor is skipped. Every other descriptor on the same
            // device and inode is the worker's.
            if (fd.path().filename() != std::to_string(pty.slave_fd()) && stat(fd.path().c_str(), &st) == 0 &&
                st.st_dev == port.st_dev && st.st_ino == port.st_ino)
                ++n;
        }
        return n;
    };
    ASSERT_EQ(worker_descriptors(), 1u);

    pty.close_master();
    auto error = rig.wait_event<SerialError>();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->event.get_if<SerialError>()->will_retry);
    // An unplugged adapter's name stays taken while a descriptor is open, so
    // the port is closed first and the 60 s wait comes after.
    EXPECT_TRUE(wait_until([&] { return worker_descriptors() == 0; }, 5s)) << "the port is held through the wait";
    // The worker is still alive and waiting to retry.
    EXPECT_FALSE(rig.finished());
}

TEST(SerialWorker, PortOpenInAnotherProcessIsRetriedUntilFree) {
    PtyPair pty;
    // Held through a unique_ptr so that reset can end the child in the middle of the test.
    auto terminal = std::make_unique<OtherProcessHolding>(pty.slave_path());
    Config config = telegram_config(pty.slave_path());
    config.retry_interval_ms = 100;
    WorkerRig rig(config);
    rig.start();
    auto busy = rig.wait_event<SerialError>();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->event.get_if<SerialError>()->message, "Port açılamadı (deneme 1): Device or resource busy");
    EXPECT_TRUE(busy->event.get_if<SerialError>()->will_retry);
    EXPECT_FALSE(rig.port_open->load());

    terminal.reset();
    auto connected = rig.wait_event<Connected>();
    ASSERT_TRUE(connected) << "the port is free again";
    // The first attempt was refused, so the connect comes on attempt 2 or later.
    EXPECT_GE(connected->event.get_if<Connected>()->attempt, 2u);
    ASSERT_TRUE(pty.write_all(telegram(42)));
    EXPECT_TRUE(wait_until([&] { return rig.snapshot().value == value_text(42); }));
}

TEST(SerialWorker, StopRightAfterAReadDropsThatChunk) {
    PtyPair pty;
    WorkerRig rig(telegram_config(pty.slave_path()));
    std::atomic<StopSignal*> stop{nullptr};
    std::atomic<std::size_t> bytes_read{0};
    SerialWorkerOptions options;
    // The hook gets each read's byte count. Reads that brought no bytes are ignored.
    options.after_read = [&](std::size_t n) {
        if (n == 0) return;
        bytes_read += n;
        // The stop is raised right after the first read that brought bytes, before the worker
        // handles that chunk.
        if (StopSignal* s = stop.load()) s->store(true);
    };
    rig.start(std::move(options));
    // The pointer is published after start. The hook raises no stop until it can see the pointer
    // through the atomic.
    stop = rig.worker->stop.get();
    ASSERT_TRUE(rig.wait_event<Connected>());
    ASSERT_TRUE(pty.write_all(telegram(9)));
    ASSERT_TRUE(wait_until([&] { return rig.finished(); })) << "the stop must end the worker";
    EXPECT_GT(bytes_read.load(), 0u);
    const auto state = rig.snapshot();
    EXPECT_EQ(state.received_bytes, 0u) << "a chunk read as the stop came is not handled";
    EXPECT_EQ(state.valid_packets, 0u);
    EXPECT_TRUE(rig.drain_data().empty()) << "nor shown";
}

TEST(SerialWorker, RunsOnAThreadNamedSeriAndClearsPortOpenAtSpawn) {
    testing::TempDir dir;
    Config config = telegram_config((dir / "nothing").string());
    config.retry_interval_ms = 60'000;
    WorkerRig rig(config);
    rig.port_open->store(true);
    rig.start();
    // Checked right after start, with no wait, so port_open must already be cleared when the
    // worker is spawned.
    EXPECT_FALSE(rig.port_open->load());
    bool found = false;
    ASSERT_TRUE(wait_until([&] {
        for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(t.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "seri") found = true;
        }
        return found;
    }));
}

}  // namespace
}  // namespace kantar
