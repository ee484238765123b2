// The fleet's shutdown: every stop flag before any wait, one 2 s deadline for
// all workers, one 0.5 s deadline for all file loggers, and the stderr lines.
#include <gtest/gtest.h>

#include <chrono>

#include "app/controller/scale_slot.hpp"
#include "app_fleet/fleet_rig.hpp"
#include "common/local_time.hpp"
#include "file_log/file_log.hpp"

namespace kantar::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The text of the first entry in `dir` whose name starts with "olaylar"; empty when none matches
// or the folder cannot be read, since the error_code form then yields an end iterator and the loop
// never runs.
std::string events_file_text(const std::filesystem::path& dir) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().starts_with("olaylar")) return read_file(e.path());
    return {};
}

TEST(FleetShutdown, TenScalesServingHttpStopWithinTheDeadlines) {
    constexpr int kScales = 10;
    FleetRig rig;
    ScaleCatalog catalog;
    for (std::uint64_t id = 1; id <= kScales; ++id) catalog.profiles.push_back({id, "K" + std::to_string(id)});
    catalog.next_id = kScales + 1;
    rig.write_catalog(catalog);
    // One port per scale, in order: scale id 1 takes base and id 10 takes base + 9 (for example
    // 40000 to 40009).
    const std::uint16_t base = free_port_run(kScales);
    for (std::uint64_t id = 1; id <= kScales; ++id) {
        Config c;
        c.http_port = static_cast<std::uint16_t>(base + id - 1);
        c.auto_start_http = true;
        rig.write_config(id, c);
    }
    auto app = rig.make_fleet();
    ASSERT_TRUE(rig.frames_until(*app, [&] {
        for (const auto& s : app->slots)
            if (!s->bound_http_port) return false;
        return true;
    }));
    // The log folders are gathered now because the slots are gone once the app is reset.
    std::vector<std::filesystem::path> log_dirs;
    for (const auto& s : app->slots) log_dirs.push_back(slot_log_dir(s->scale_id, s->config_path));
    for (int i = 0; i < kScales; ++i) ASSERT_TRUE(port_accepts(static_cast<std::uint16_t>(base + i)));

    ::testing::internal::CaptureStderr();
    const auto start = Clock::now();
    // The timed span is the app's destruction alone, which runs the whole shutdown of ten live
    // HTTP workers.
    app.reset();
    const auto took = Clock::now() - start;
    const std::string err = ::testing::internal::GetCapturedStderr();

    // The bound leaves 0.5 s over the 2 s worker deadline; ten deadlines in a row could reach 20
    // s.
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << "one shared deadline, not one per scale";
    EXPECT_EQ(err, "");
    // Every port that accepted before the reset must refuse now, so each HTTP worker really
    // stopped.
    for (int i = 0; i < kScales; ++i) EXPECT_FALSE(port_accepts(static_cast<std::uint16_t>(base + i)));
    for (const auto& dir : log_dirs) EXPECT_TRUE(events_file_text(dir).ends_with("Bilgi: Program kapatıldı.\n")) << dir;
}

// Workers that see the stop flag but do not end until the test lets them go:
// one deadline for all of them, or one per scale or per worker, is then a
// matter of seconds.
TEST(FleetShutdown, WorkersThatIgnoreTheStopShareOneDeadline) {
    constexpr int kScales = 3;
    FleetRig rig;
    ScaleCatalog catalog;
    for (std::uint64_t id = 1; id <= kScales; ++id) catalog.profiles.push_back({id, "K" + std::to_string(id)});
    catalog.next_id = kScales + 1;
    rig.write_catalog(catalog);
    auto app = rig.make_fleet();
    rig.run_frame(*app);

    // The release flag and each Seen mark are shared_ptrs captured by value, so threads left
    // running after the test returns still hold valid objects.
    auto release = std::make_shared<std::atomic<bool>>(false);
    struct Seen {
        std::atomic<bool> stop{false};
        Clock::time_point at;
    };
    std::vector<std::shared_ptr<Seen>> seen;
    // A worker with a fresh stop flag that polls every 1 ms, stamps the first moment it sees the
    // stop, and ends only when `release` is set.
    auto stubborn = [&](const std::string& name) {
        WorkerHandle handle{make_stop_flag(), {}};
        auto mark = std::make_shared<Seen>();
        seen.push_back(mark);
        auto thread = WorkerThread::spawn(name, [stop = handle.stop, mark, release] {
            while (!release->load()) {
                if (stop->load() && !mark->stop.load()) {
                    mark->at = Clock::now();
                    mark->stop.store(true);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        EXPECT_TRUE(thread);
        handle.thread = std::move(*thread);
        return handle;
    };
    // Both workers of each of the 3 slots are swapped for stubborn ones: 6 workers in all.
    for (auto& slot : app->slots) {
        slot->serial.handle = stubborn("seri");
        slot->http.handle = stubborn("http");
    }

    const auto start = Clock::now();
    fleet_shutdown(*app);
    const auto took = Clock::now() - start;

    EXPECT_GE(took, std::chrono::seconds(2)) << "the workers were given their 2 s";
    // With a deadline per scale the call would last at least 3 x 2 s = 6 s, and with one per
    // worker 6 x 2 s = 12 s; 4 s fits only one shared deadline.
    EXPECT_LT(took, std::chrono::seconds(4)) << "one deadline for all, not one per scale or worker";
    for (const auto& mark : seen) {
        ASSERT_TRUE(mark->stop.load()) << "every worker was told";
        EXPECT_LT(mark->at - start, std::chrono::milliseconds(500)) << "told before anyone was waited for";
    }
    const std::string left = "İş parçacığı kapanış süresinde durmadı; cihaz veya işletim sistemi çağrısı bekleniyor.";
    for (const auto& slot : app->slots) {
        // One line for the serial worker and one for the HTTP worker, and both handles are emptied
        // even though their threads never ended.
        EXPECT_EQ(events_containing(*slot, left), 2u) << slot->scale_id << ": both workers left behind";
        EXPECT_FALSE(slot->serial.handle);
        EXPECT_FALSE(slot->http.handle);
    }
    release->store(true);  // the left threads end on their own
}

TEST(FleetShutdown, IdleFleetClosesItsLoggersAtOnce) {
    FleetRig rig;
    // Three scales, none serving HTTP, so shutdown has only the file loggers to close.
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}, {3, "Üç"}}, 4});
    auto app = rig.make_fleet();
    rig.run_frame(*app);
    ::testing::internal::CaptureStderr();
    const auto start = Clock::now();
    fleet_shutdown(*app);
    const auto took = Clock::now() - start;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Idle loggers close at once, so the call ends well inside the 0.5 s logger deadline.
    EXPECT_LT(took, std::chrono::milliseconds(450)) << "nothing waits for the 0.5 s deadline";
    for (const auto& s : app->slots) EXPECT_TRUE(s->shut_down);
    ::testing::internal::CaptureStderr();
    // A second call and the destructor both write nothing, which shows the shutdown work is done
    // only once.
    fleet_shutdown(*app);
    app.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "runs once";
}

TEST(FleetShutdown, LoggerStillBusyAtTheDeadlineGetsOneLine) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    auto app = rig.make_fleet();
    ScaleSlot& second = *app->slots[1];
    // The slot's own logger is closed first, with no report, before a held one takes its place.
    ASSERT_EQ(shutdown_file_log(second.file_log), std::nullopt);
    // A logger held still at its first step: it cannot see the close request.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The date callback blocks until release, so the logger thread stays at its first step and
    // never reads the close request.
    second.file_log = start_file_log(rig.settings_dir() / "held-logs", false, 1, [release] {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return local_now().date();
    });
    // Keeps the logger's shared state alive past app.reset() so that its finished flag can still
    // be read.
    auto shared = second.file_log.shared;

    ::testing::internal::CaptureStderr();
    const auto start = Clock::now();
    fleet_shutdown(*app);
    const auto took = Clock::now() - start;
    const std::string err = ::testing::internal::GetCapturedStderr();

    // The line names the scale as "Kantar 2", not by its catalog name "İki".
    EXPECT_EQ(err, "Kantar 2: Dosya kaydı kapanış süresi aşıldı; diske tamamlanma doğrulanamadı.\n");
    // Shutdown waited out the full 0.5 s logger deadline but did not wait for the held logger
    // beyond it.
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    app.reset();
    release->store(true);
    // Once released, the held logger finishes on its own even though the fleet is gone.
    EXPECT_TRUE(wait_until([&] { return shared->finished.load(); }));
}

TEST(FleetShutdown, LoggerThatFailedReportsOnce) {
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    // Scale 2's log folder cannot be made: a file sits where it would go.
    std::filesystem::create_directories(rig.settings_dir() / "scales");
    // A plain file at scales/2 blocks the creation of scale 2's log folder.
    write_file(rig.settings_dir() / "scales" / "2", "kilit");
    auto app = rig.make_fleet();
    rig.run_frame(*app);

    ::testing::internal::CaptureStderr();
    app.reset();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(err.starts_with("Kantar 2: ")) << err;
    EXPECT_TRUE(err.ends_with("\n"));
    // The failure is reported in exactly one line, and that line is not the deadline message.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find("kapanış süresi aşıldı"), std::string::npos) << err;
}

}  // namespace
}  // namespace kantar::testing
