// The logger's behaviour that real time decides: the close deadline, the
// flush a second after the start and the idle thread's sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "file_log/file_log.hpp"
#include "file_log_fixture.hpp"
#include "log_test_support.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::count_lines;
using testing::FileLogTest;
using testing::local_at;
using testing::read_file;
using testing::wait_until;

TEST_F(FileLogTest, WritesBothKindsAndClosesCleanlyWithinTheDeadline) {
    auto h = start_file_log(logs_, true, 30, today());
    submit_log_line(h, LogKind::Events, now(), "Bilgi: Seri bağlantı açıldı");
    submit_log_line(h, LogKind::Serial, local_at(2025, 3, 31, 10, 0, 0, 250), "\"ST,+001234\"");
    // The thread has taken both lines once it has opened both files; what is
    // timed is then the close alone, not how soon a busy machine runs it.
    ASSERT_TRUE(wait_until([&] { return fs::exists(events_file()) && fs::exists(serial_file()); }));
    auto started = std::chrono::steady_clock::now();
    auto result = shutdown_file_log(h);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result, std::nullopt);
    EXPECT_LT(took, 500ms) << "a clean result only comes before the deadline";
    EXPECT_EQ(read_file(events_file()), "2025-03-31 10:00:00.000 Bilgi: Seri bağlantı açıldı\n");
    EXPECT_EQ(read_file(serial_file()), "2025-03-31 10:00:00.250 \"ST,+001234\"\n");
    EXPECT_TRUE(h.shared->finished.load());
    EXPECT_TRUE(poll_file_log_finished(h).finished_cleanly()) << "a second poll agrees";
}

TEST_F(FileLogTest, LinesReachTheDiskWithinAboutTwoSecondsWithoutAClose) {
    auto started = std::chrono::steady_clock::now();
    auto h = start_file_log(logs_, false, 30, today());
    submit_log_line(h, LogKind::Events, now(), "Bilgi: açık");
    EXPECT_TRUE(wait_until([&] { return count_lines(read_file(events_file())) == 1; }, 10s));
    // Buffered until the first flush, a whole second after the thread began.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(close_and_wait(h), std::nullopt);
}

// Voluntary and involuntary context switches of this process's "dosya-log"
// threads.
long file_log_thread_switches() {
    long total = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (read_file(task.path() / "comm") != "dosya-log\n") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// Once its lines are on the disk, an idle logger sleeps until the next line
// instead of flushing nothing every second; a line still gets written.
TEST_F(FileLogTest, IdleLoggerSleepsUntilTheNextLine) {
    auto h = start_file_log(logs_, false, 30, today());
    submit_log_line(h, LogKind::Events, now(), "Bilgi: bir");
    ASSERT_TRUE(wait_until([&] { return count_lines(read_file(events_file())) == 1; }, 10s));
    const long before = file_log_thread_switches();
    std::this_thread::sleep_for(3s);
    EXPECT_LE(file_log_thread_switches() - before, 1) << "about one a second would be three";
    submit_log_line(h, LogKind::Events, now(), "Bilgi: iki");
    EXPECT_TRUE(wait_until([&] { return count_lines(read_file(events_file())) == 2; }, 10s));
    EXPECT_EQ(close_and_wait(h), std::nullopt);
}

TEST_F(FileLogTest, CloseGivesUpAfterHalfASecondAndTheThreadFinishesLater) {
    auto h = start_file_log(logs_, false, 30, today(/*shut=*/true));
    submit_log_line(h, LogKind::Events, now(), "bekleyen");
    auto started = std::chrono::steady_clock::now();
    auto result = shutdown_file_log(h);
    auto took = std::chrono::steady_clock::now() - started;
    const std::string timeout = "Dosya kaydı kapatma süresi aşıldı; diske tamamlanma doğrulanamadı.";
    EXPECT_EQ(result, timeout);
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(file_log_last_error(h), timeout);
    EXPECT_TRUE(poll_file_log_finished(h).running());

    gate_->open();
    EXPECT_TRUE(wait_finished(h).finished_cleanly());
    EXPECT_EQ(count_lines(read_file(events_file())), 1u) << "the queued line still got written";
}

}  // namespace
}  // namespace kantar
