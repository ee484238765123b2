// Unplug and replug cycles of a pty "serial port" under a running serial
// worker: each cycle pulls the old pty and puts a new one under the same
// name; the worker must reconnect every time and read a telegram, and the
// process must end with the threads and descriptors it started with.
//   soak_serial_replug [cycles]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "pty_pair.hpp"
#include "serial/worker/serial_worker.hpp"
#include "soak_support.hpp"
#include "support/telegram.hpp"
#include "support/temp_dir.hpp"

using namespace kantar;
using namespace kantar::soak;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void relink(const fs::path& link, const std::string& target) {
    // Builds the new symlink under a side name and renames it over the link, so the path keeps
    // pointing at a pty at every moment. Removing a leftover ".new" first keeps create_symlink
    // from failing.
    const fs::path fresh = link.string() + ".new";
    fs::remove(fresh);
    fs::create_symlink(target, fresh);
    fs::rename(fresh, link);
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 100;
    const ProcessFigures before = process_figures();
    testing::TempDir dir;
    const fs::path link = dir / "ttyUSB0";

    Config config = testing::telegram_settings(link.string());
    // Automatic reconnection with a 250 ms retry makes the worker reopen the same path after each
    // pull.
    config.retry_interval_ms = 250;
    config.auto_reconnect = true;

    EventMailbox mailbox = new_event_mailbox();
    SerialDataChannel data = new_packet_channel();
    auto measurement = std::make_shared<MeasurementMutex>();
    auto port_open = std::make_shared<std::atomic<bool>>(false);

    auto pty = std::make_unique<testing::PtyPair>();
    // The link must point at a pty before the worker tries to open it.
    relink(link, pty->slave_path());
    auto worker =
        spawn_serial_thread(config, mailbox.poster, data.sender, new_disabled_file_log(), measurement, 1, port_open);
    if (!worker) {
        std::fprintf(stderr, "%s\n", worker.error().c_str());
        // A worker that cannot start exits with 2, which is kept apart from a failed soak (1).
        return 2;
    }
    std::uint64_t connects = 0, errors_seen = 0, last_attempt = 0;
    // Counts connected and error events, and empties the data channel so it never fills during the
    // run.
    auto pump = [&] {
        while (auto e = take_next_event(mailbox.receiver)) {
            if (auto* c = e->event.get_if<WorkerEvent::SerialConnected>()) {
                ++connects;
                last_attempt = c->attempt;
            }
            if (e->event.is<WorkerEvent::SerialError>()) ++errors_seen;
        }
        while (data.receiver.receiver.try_recv()) {}
    };
    auto value_is = [&](long v) { return measurement->lock()->value == testing::value_text(v); };

    const auto start = Clock::now();
    int reconnected = 0;
    Clock::duration slowest{};
    bool ok = wait_until(
        [&] {
            pump();
            return connects == 1;
        },
        10s);
    // The first connection must come within 10 s, and telegram 0 must reach the measurement within
    // 5 s.
    ok = ok && pty->write_all(testing::telegram(0)) && wait_until([&] { return value_is(0); }, 5s);
    // The leak check uses this point, after the worker thread and the first open exist, as its
    // baseline rather than the process start.
    const ProcessFigures running = process_figures();
    for (int i = 1; ok && i <= cycles; ++i) {
        auto next = std::make_unique<testing::PtyPair>();
        // The link is moved to the new pty before the old master closes, so the reconnect finds
        // the new one.
        relink(link, next->slave_path());
        const auto pulled = Clock::now();
        pty->close_master();
        const std::uint64_t want = connects + 1;
        if (!wait_until(
                [&] {
                    pump();
                    // A reconnect counts only when a new connected event has arrived and the
                    // worker also reports the port as open.
                    return connects >= want && port_open->load();
                },
                10s)) {
            std::printf("cycle %d: no reconnect\n", i);
            ok = false;
            break;
        }
        slowest = std::max(slowest, Clock::now() - pulled);
        // Move assignment destroys the old pty pair.
        pty = std::move(next);
        // Telegram i carries a value unique to this cycle, so a stale reading cannot pass.
        if (!pty->write_all(testing::telegram(i)) || !wait_until([&] { return value_is(i); }, 5s)) {
            std::printf("cycle %d: no value after the reconnect\n", i);
            ok = false;
            break;
        }
        ++reconnected;
    }
    const ProcessFigures during = process_figures();
    worker->request_stop();
    // A set panic result fails the run.
    const auto panic = worker->join();
    // The pty is released before the final figures are read.
    pty.reset();
    pump();
    const ProcessFigures after = process_figures();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "soak_serial_replug: %d of %d cycles reconnected and read a value in %.1f s; "
        "connects %llu (last attempt %llu), errors reported %llu, slowest reconnect %lld ms\n",
        reconnected, cycles, secs, static_cast<unsigned long long>(connects),
        static_cast<unsigned long long>(last_attempt), static_cast<unsigned long long>(errors_seen),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    std::printf("before:          %s\nafter 1st open:  %s\nafter cycles:    %s\nworker joined:   %s\n",
                describe(before).c_str(), describe(running).c_str(), describe(during).c_str(), describe(after).c_str());
    const bool no_leak =
        during.open_fds == running.open_fds && during.threads == running.threads && after.threads == before.threads;
    std::printf("%s\n", ok && no_leak && !panic && reconnected == cycles ? "OK" : "FAILED");
    return ok && no_leak && !panic && reconnected == cycles ? 0 : 1;
}
