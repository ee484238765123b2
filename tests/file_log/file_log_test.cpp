// The logger through its handle, with the real "dosya-log" thread: submit
// rules, the full queue, the close, the poll results and the wake-up on a
// retention change. What real time decides is in file_log_timing_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <memory>
#include <stdexcept>

#include "common/channel.hpp"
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
using testing::write_file;

// The second argument false turns serial logging off. Serial lines are then dropped before the
// queue, not counted as lost, and create no serial file.
TEST_F(FileLogTest, SerialLinesVanishUncountedWhileSerialLoggingIsOff) {
    auto h = start_file_log(logs_, false, 30, today());
    for (int i = 0; i < 5; ++i) submit_log_line(h, LogKind::Serial, now(), "paket");
    submit_log_line(h, LogKind::Events, now(), "Bilgi: olay");
    EXPECT_EQ(close_and_wait(h), std::nullopt);
    EXPECT_EQ(file_log_lost_lines(h), 0u);
    EXPECT_FALSE(fs::exists(serial_file()));
    EXPECT_EQ(count_lines(read_file(events_file())), 1u);
}

// A line of exactly kMaxLogLineBytes is written and one byte more is refused. The refusal counts
// as lost, sets the message, and makes the close report the loss.
TEST_F(FileLogTest, LineSizeLimitIs16384Bytes) {
    auto h = start_file_log(logs_, true, 30, today());
    submit_log_line(h, LogKind::Events, now(), std::string(kMaxLogLineBytes, 'a'));
    submit_log_line(h, LogKind::Serial, now(), std::string(kMaxLogLineBytes + 1, 'b'));
    EXPECT_EQ(file_log_lost_lines(h), 1u);
    EXPECT_EQ(file_log_last_error(h), "Dosya kayıt satırı boyut sınırını aşıyor; kayıt kabul edilmedi.");
    EXPECT_EQ(close_and_wait(h), "1 dosya kaydı kaybedildi; eksiksiz kayıt doğrulanamadı.");
    // Each written line is prefixed with the timestamp from now() and a space.
    EXPECT_EQ(read_file(events_file()), "2025-03-31 10:00:00.000 " + std::string(kMaxLogLineBytes, 'a') + "\n");
    EXPECT_FALSE(fs::exists(serial_file()));
}

TEST_F(FileLogTest, FullQueueLosesTheLineAfter8192AndTheCloseCountsIt) {
    // The shut gate holds the thread inside today() at its first pruning, so nothing leaves the
    // queue and it fills to capacity.
    auto h = start_file_log(logs_, false, 30, today(/*shut=*/true));
    ASSERT_TRUE(wait_until([&] { return gate_->calls.load() == 1; })) << "thread held at its start";
    for (std::size_t i = 0; i < kFileLogQueueCapacity + 1; ++i) {
        submit_log_line(h, LogKind::Events, now(), "satır " + std::to_string(i));
    }
    EXPECT_EQ(file_log_lost_lines(h), 1u);
    EXPECT_EQ(file_log_last_error(h), std::nullopt) << "a full queue leaves no message";
    // The gate opens before the close, so the held thread drains the full queue.
    gate_->open();
    request_file_log_close(h);
    auto poll = wait_finished(h);
    EXPECT_EQ(poll.text, "1 dosya kaydı kaybedildi; eksiksiz kayıt doğrulanamadı.");
    auto text = read_file(events_file());
    EXPECT_EQ(count_lines(text), kFileLogQueueCapacity);
    EXPECT_TRUE(text.ends_with(" satır 8191\n"));
}

TEST_F(FileLogTest, LinesQueuedBeforeTheCloseAreAllWrittenAndLaterOnesRefused) {
    // The thread is held, so all 100 serial lines are still queued when the close is requested.
    auto h = start_file_log(logs_, true, 30, today(/*shut=*/true));
    for (int i = 0; i < 100; ++i) submit_log_line(h, LogKind::Serial, now(), "önce");
    request_file_log_close(h);
    submit_log_line(h, LogKind::Events, now(), "sonra");
    // A line sent after the close request is refused with the closing message and counted, yet the
    // 100 queued before it are all written.
    EXPECT_EQ(file_log_last_error(h), "Dosya kayıt işlemi kapanıyor; yeni kayıt kabul edilmedi.");
    gate_->open();
    auto poll = wait_finished(h);
    EXPECT_EQ(poll.text, "1 dosya kaydı kaybedildi; eksiksiz kayıt doğrulanamadı.");
    EXPECT_EQ(count_lines(read_file(serial_file())), 100u);
    EXPECT_FALSE(fs::exists(events_file()));
}

TEST_F(FileLogTest, ThreadPanicIsReportedOnceThenAsFailed) {
    // This today() throws as soon as the gate opens, so the thread dies before taking any queued
    // line.
    auto h = start_file_log(logs_, false, 30, [gate = gate_]() -> LocalTime::Date {
        gate->opened.wait();
        throw std::runtime_error("saat okunamadı");
    });
    for (int i = 0; i < 3; ++i) submit_log_line(h, LogKind::Events, now(), "kuyrukta");
    gate_->open();
    auto poll = wait_finished(h);
    EXPECT_EQ(poll.text, "Dosya kayıt iş parçacığı beklenmedik biçimde durdu.");
    EXPECT_TRUE(h.shared->failed.load());
    EXPECT_EQ(file_log_lost_lines(h), 3u) << "lines the dead thread never took are counted";
    // The panic text comes only from the first poll; later polls report the general failure text.
    EXPECT_EQ(poll_file_log_finished(h).text, "Dosya kayıtları diske tamamlanamadı; son yazma hatasını kontrol edin.");

    submit_log_line(h, LogKind::Events, now(), "kimse okumuyor");
    EXPECT_EQ(file_log_lost_lines(h), 4u);
    EXPECT_EQ(file_log_last_error(h), "Dosya kayıt iş parçacığı kapandı; kayıt yazılamadı.");
    EXPECT_EQ(shutdown_file_log(h), "Dosya kayıtları diske tamamlanamadı; son yazma hatasını kontrol edin.");
}

TEST_F(FileLogTest, DirectoryInPlaceOfTheDaysFileLosesItsLinesWithoutHarm) {
    // A directory where the day's events file should be makes every events write fail.
    fs::create_directories(events_file());
    auto h = start_file_log(logs_, true, 30, today());
    // A producer refusal first: the thread's own first error replaces it.
    submit_log_line(h, LogKind::Events, now(), std::string(kMaxLogLineBytes + 1, 'x'));
    for (int i = 0; i < 3; ++i) submit_log_line(h, LogKind::Events, now(), "Hata: yazılamaz");
    submit_log_line(h, LogKind::Serial, now(), "seri yazılır");
    // 4 is the oversized line plus the three events lines the thread could not write.
    EXPECT_TRUE(wait_until([&] { return file_log_lost_lines(h) == 4; }));
    EXPECT_TRUE(
        wait_until([&] { return file_log_last_error(h) == "Log hedefi normal bir dosya değil; kayıt yazılmadı."; }));
    // A later producer refusal keeps the thread's text.
    submit_log_line(h, LogKind::Events, now(), std::string(kMaxLogLineBytes + 1, 'y'));
    EXPECT_EQ(file_log_last_error(h), "Log hedefi normal bir dosya değil; kayıt yazılmadı.");

    // 5 adds the second oversized line to those 4; the serial file still takes its line.
    EXPECT_EQ(close_and_wait(h), "5 dosya kaydı kaybedildi; eksiksiz kayıt doğrulanamadı.");
    EXPECT_TRUE(fs::is_directory(events_file()));
    EXPECT_EQ(count_lines(read_file(serial_file())), 1u);
}

TEST_F(FileLogTest, OnlyARetentionChangeWakesTheThreadToPruneAtOnce) {
    fs::create_directories(logs_);
    write_file(logs_ / "olaylar-2025-03-20.log", "11 gün önce\n");
    auto h = start_file_log(logs_, false, 30, today());
    // One call to today() means the thread has passed its start pruning.
    ASSERT_TRUE(wait_until([&] { return gate_->calls.load() == 1; }));

    // The retention stays at 30 and only serial logging changes, so the thread is not woken to
    // prune again.
    set_file_log_options(h, true, 30);
    // Once the thread has opened the file for this line, it has taken
    // everything queued before it.
    submit_log_line(h, LogKind::Events, now(), "işaret");
    ASSERT_TRUE(wait_until([&] { return fs::exists(events_file()); }));
    EXPECT_EQ(gate_->calls.load(), 1) << "a serial-only change queued no wake-up";
    EXPECT_TRUE(fs::exists(logs_ / "olaylar-2025-03-20.log"));
    EXPECT_TRUE(h.shared->file_log_serial.load());

    // 2025-03-20 is 11 days before today, past a 5-day retention, so the thread prunes at once and
    // calls today() a second time.
    set_file_log_options(h, true, 5);
    EXPECT_TRUE(wait_until([&] { return !fs::exists(logs_ / "olaylar-2025-03-20.log"); }));
    EXPECT_EQ(gate_->calls.load(), 2);
    EXPECT_EQ(close_and_wait(h), std::nullopt);
}

TEST_F(FileLogTest, StartPrunesForToday) {
    fs::create_directories(logs_);
    write_file(logs_ / "seri-2025-03-01.log", "x");
    write_file(logs_ / "seri-2025-03-02.log", "x");
    auto h = start_file_log(logs_, false, 30, today());
    // With 30 days kept, the file from 30 days before 2025-03-31 is removed and the one from 29
    // days before stays.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(logs_ / "seri-2025-03-01.log"); }));
    EXPECT_TRUE(fs::exists(logs_ / "seri-2025-03-02.log"));
    EXPECT_EQ(close_and_wait(h), std::nullopt);
}

// All handles end with this scope; the thread still writes the queued line and then finishes.
TEST_F(FileLogTest, DroppingEveryHandleEndsTheThread) {
    std::shared_ptr<FileLogShared> shared;
    {
        auto h = start_file_log(logs_, false, 30, today());
        shared = h.shared;
        submit_log_line(h, LogKind::Events, now(), "son");
    }
    EXPECT_TRUE(wait_until([&] { return shared->finished.load(); }));
    EXPECT_EQ(count_lines(read_file(events_file())), 1u);
}

TEST(DisabledFileLog, DropsEverythingAndIsFinishedCleanly) {
    auto h = new_disabled_file_log();
    // A disabled log has no folder, a retention of 1 and serial logging off. Lines of any size,
    // oversized ones too, are dropped with no count and no message.
    EXPECT_FALSE(h.log_dir);
    EXPECT_EQ(h.shared->log_retention_days.load(), 1);
    EXPECT_FALSE(h.shared->file_log_serial.load());
    set_file_log_options(h, true, 7);
    submit_log_line(h, LogKind::Events, local_now(), "olay");
    submit_log_line(h, LogKind::Serial, local_now(), "seri");
    submit_log_line(h, LogKind::Events, local_now(), std::string(kMaxLogLineBytes + 1, 'x'));
    EXPECT_EQ(file_log_lost_lines(h), 0u);
    EXPECT_EQ(file_log_last_error(h), std::nullopt);
    EXPECT_TRUE(poll_file_log_finished(h).finished_cleanly());
    EXPECT_EQ(shutdown_file_log(h), std::nullopt);
}

// Each refusal adds to the count, but only the first message is kept, unlike the thread's own
// error, which replaces a producer's.
TEST(CountRejectedLogLine, KeepsTheFirstMessage) {
    FileLogShared shared;
    count_rejected_log_line(shared, "birinci");
    count_rejected_log_line(shared, "ikinci");
    EXPECT_EQ(shared.lost_lines.load(), 2u);
    EXPECT_EQ(shared.last_error, "birinci");
}

TEST(ChannelStopAccepting, RefusesNewValuesButKeepsQueuedOnes) {
    auto [tx, rx] = make_channel<int>(4);
    ASSERT_TRUE(tx.try_send(1));
    // stop_accepting makes later sends fail with Closed while values already queued can still be
    // received.
    rx.stop_accepting();
    auto refused = tx.try_send(2);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SendError::Closed);
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 1);
    EXPECT_FALSE(rx.try_recv());
}

}  // namespace
}  // namespace kantar
