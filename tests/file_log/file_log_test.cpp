// The logger through its handle, with the real "dosya-log" thread: submit
// rules, the full queue, close with its deadline, the poll results and the
// wake-up on a retention change.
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
#include "log_test_support.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::count_lines;
using testing::local_at;
using testing::read_file;
using testing::wait_until;
using testing::write_file;

const LocalTime::Date kToday{2025, 3, 31};

// A "today" for the thread that counts its calls and, while shut, holds the
// thread at its first pruning, before it takes anything from the queue.
struct Gate {
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<bool> is_open{false};

    void open() {
        if (!is_open.exchange(true)) promise.set_value();
    }
};

class FileLogTest : public testing::LogFolderTest {
protected:
    ~FileLogTest() override { gate_->open(); }

    FileLogToday today(bool shut = false) {
        if (!shut) gate_->open();
        return [gate = gate_] {
            ++gate->calls;
            gate->opened.wait();
            return kToday;
        };
    }
    LocalTime now() const { return local_at(2025, 3, 31, 10, 0, 0, 0); }
    fs::path events_file() const { return logs_ / "olaylar-2025-03-31.log"; }
    fs::path serial_file() const { return logs_ / "seri-2025-03-31.log"; }

    static FileLogPoll wait_finished(const FileLogHandle& h) {
        FileLogPoll poll;
        EXPECT_TRUE(wait_until([&] { return !(poll = poll_file_log_finished(h)).running(); }));
        return poll;
    }

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F(FileLogTest, WritesBothKindsAndClosesCleanlyWithinTheDeadline) {
    auto h = start_file_log(logs_, true, 30, today());
    submit_log_line(h, LogKind::Events, now(), "Bilgi: Seri bağlantı açıldı");
    submit_log_line(h, LogKind::Serial, local_at(2025, 3, 31, 10, 0, 0, 250), "\"ST,+001234\"");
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
    EXPECT_EQ(shutdown_file_log(h), std::nullopt);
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
    EXPECT_EQ(shutdown_file_log(h), std::nullopt);
}

TEST_F(FileLogTest, SerialLinesVanishUncountedWhileSerialLoggingIsOff) {
    auto h = start_file_log(logs_, false, 30, today());
    for (int i = 0; i < 5; ++i) submit_log_line(h, LogKind::Serial, now(), "paket");
    submit_log_line(h, LogKind::Events, now(), "Bilgi: olay");
    EXPECT_EQ(shutdown_file_log(h), std::nullopt);
    EXPECT_EQ(file_log_lost_lines(h), 0u);
    EXPECT_FALSE(fs::exists(serial_file()));
    EXPECT_EQ(count_lines(read_file(events_file())), 1u);
}

TEST_F(FileLogTest, LineSizeLimitIs16384Bytes) {
    auto h = start_file_log(logs_, true, 30, today());
    submit_log_line(h, LogKind::Events, now(), std::string(kMaxLogLineBytes, 'a'));
    submit_log_line(h, LogKind::Serial, now(), std::string(kMaxLogLineBytes + 1, 'b'));
    EXPECT_EQ(file_log_lost_lines(h), 1u);
    EXPECT_EQ(file_log_last_error(h), "Dosya kayıt satırı boyut sınırını aşıyor; kayıt kabul edilmedi.");
    EXPECT_EQ(shutdown_file_log(h), "1 dosya kaydı kaybedildi; eksiksiz kayıt doğrulanamadı.");
    EXPECT_EQ(read_file(events_file()), "2025-03-31 10:00:00.000 " + std::string(kMaxLogLineBytes, 'a') + "\n");
    EXPECT_FALSE(fs::exists(serial_file()));
}

TEST_F(FileLogTest, FullQueueLosesTheLineAfter8192AndTheCloseCountsIt) {
    auto h = start_file_log(logs_, false, 30, today(/*shut=*/true));
    ASSERT_TRUE(wait_until([&] { return gate_->calls.load() == 1; })) << "thread held at its start";
    for (std::size_t i = 0; i < kFileLogQueueCapacity + 1; ++i) {
        submit_log_line(h, LogKind::Events, now(), "satır " + std::to_string(i));
    }
    EXPECT_EQ(file_log_lost_lines(h), 1u);
    EXPECT_EQ(file_log_last_error(h), std::nullopt) << "a full queue leaves no message";
    gate_->open();
    request_file_log_close(h);
    auto poll = wait_finished(h);
    EXPECT_EQ(poll.text, "1 dosya kaydı kaybedildi; eksiksiz kayıt doğrulanamadı.");
    auto text = read_file(events_file());
    EXPECT_EQ(count_lines(text), kFileLogQueueCapacity);
    EXPECT_TRUE(text.ends_with(" satır 8191\n"));
}

TEST_F(FileLogTest, LinesQueuedBeforeTheCloseAreAllWrittenAndLaterOnesRefused) {
    auto h = start_file_log(logs_, true, 30, today(/*shut=*/true));
    for (int i = 0; i < 100; ++i) submit_log_line(h, LogKind::Serial, now(), "önce");
    request_file_log_close(h);
    submit_log_line(h, LogKind::Events, now(), "sonra");
    EXPECT_EQ(file_log_last_error(h), "Dosya kayıt işlemi kapanıyor; yeni kayıt kabul edilmedi.");
    gate_->open();
    auto poll = wait_finished(h);
    EXPECT_EQ(poll.text, "1 dosya kaydı kaybedildi; eksiksiz kayıt doğrulanamadı.");
    EXPECT_EQ(count_lines(read_file(serial_file())), 100u);
    EXPECT_FALSE(fs::exists(events_file()));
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

TEST_F(FileLogTest, ThreadPanicIsReportedOnceThenAsFailed) {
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
    EXPECT_EQ(poll_file_log_finished(h).text, "Dosya kayıtları diske tamamlanamadı; son yazma hatasını kontrol edin.");

    submit_log_line(h, LogKind::Events, now(), "kimse okumuyor");
    EXPECT_EQ(file_log_lost_lines(h), 4u);
    EXPECT_EQ(file_log_last_error(h), "Dosya kayıt iş parçacığı kapandı; kayıt yazılamadı.");
    EXPECT_EQ(shutdown_file_log(h), "Dosya kayıtları diske tamamlanamadı; son yazma hatasını kontrol edin.");
}

TEST_F(FileLogTest, DirectoryInPlaceOfTheDaysFileLosesItsLinesWithoutHarm) {
    fs::create_directories(events_file());
    auto h = start_file_log(logs_, true, 30, today());
    // A producer refusal first: the thread's own first error replaces it.
    submit_log_line(h, LogKind::Events, now(), std::string(kMaxLogLineBytes + 1, 'x'));
    for (int i = 0; i < 3; ++i) submit_log_line(h, LogKind::Events, now(), "Hata: yazılamaz");
    submit_log_line(h, LogKind::Serial, now(), "seri yazılır");
    EXPECT_TRUE(wait_until([&] { return file_log_lost_lines(h) == 4; }));
    EXPECT_TRUE(
        wait_until([&] { return file_log_last_error(h) == "Log hedefi normal bir dosya değil; kayıt yazılmadı."; }));
    // A later producer refusal keeps the thread's text.
    submit_log_line(h, LogKind::Events, now(), std::string(kMaxLogLineBytes + 1, 'y'));
    EXPECT_EQ(file_log_last_error(h), "Log hedefi normal bir dosya değil; kayıt yazılmadı.");

    EXPECT_EQ(shutdown_file_log(h), "5 dosya kaydı kaybedildi; eksiksiz kayıt doğrulanamadı.");
    EXPECT_TRUE(fs::is_directory(events_file()));
    EXPECT_EQ(count_lines(read_file(serial_file())), 1u);
}

TEST_F(FileLogTest, OnlyARetentionChangeWakesTheThreadToPruneAtOnce) {
    fs::create_directories(logs_);
    write_file(logs_ / "olaylar-2025-03-20.log", "11 gün önce\n");
    auto h = start_file_log(logs_, false, 30, today());
    ASSERT_TRUE(wait_until([&] { return gate_->calls.load() == 1; }));

    set_file_log_options(h, true, 30);
    // Once the thread has opened the file for this line, it has taken
    // everything queued before it.
    submit_log_line(h, LogKind::Events, now(), "işaret");
    ASSERT_TRUE(wait_until([&] { return fs::exists(events_file()); }));
    EXPECT_EQ(gate_->calls.load(), 1) << "a serial-only change queued no wake-up";
    EXPECT_TRUE(fs::exists(logs_ / "olaylar-2025-03-20.log"));
    EXPECT_TRUE(h.shared->file_log_serial.load());

    set_file_log_options(h, true, 5);
    EXPECT_TRUE(wait_until([&] { return !fs::exists(logs_ / "olaylar-2025-03-20.log"); }));
    EXPECT_EQ(gate_->calls.load(), 2);
    EXPECT_EQ(shutdown_file_log(h), std::nullopt);
}

TEST_F(FileLogTest, StartPrunesForToday) {
    fs::create_directories(logs_);
    write_file(logs_ / "seri-2025-03-01.log", "x");
    write_file(logs_ / "seri-2025-03-02.log", "x");
    auto h = start_file_log(logs_, false, 30, today());
    EXPECT_TRUE(wait_until([&] { return !fs::exists(logs_ / "seri-2025-03-01.log"); }));
    EXPECT_TRUE(fs::exists(logs_ / "seri-2025-03-02.log"));
    EXPECT_EQ(shutdown_file_log(h), std::nullopt);
}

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
