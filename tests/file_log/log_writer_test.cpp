// The writer side on real files: names, line format, the day switch, the
// opening refusals, the first-error rule and pruning.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "file_log/log_writer.hpp"
#include "log_test_support.hpp"
#include "log_writer_fixture.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using testing::count_lines;
using testing::local_at;
using testing::read_file;
using testing::write_file;

// The kind decides the prefix; month and day are zero-padded to two digits.
TEST(LogFileName, KindAndZeroPaddedDate) {
    EXPECT_EQ(log_file_name(LogKind::Events, {2025, 3, 7}), "olaylar-2025-03-07.log");
    EXPECT_EQ(log_file_name(LogKind::Serial, {2025, 3, 7}), "seri-2025-03-07.log");
    EXPECT_EQ(log_file_name(LogKind::Serial, {2025, 12, 31}), "seri-2025-12-31.log");
}

TEST_F(LogWriterTest, LinesCarryLocalTimestampAndGoToTheirLocalDaysFile) {
    auto w = make_writer();
    // Milliseconds are padded to three digits: 42 becomes .042.
    write_log_line(w, LogKind::Events, local_at(2025, 3, 7, 14, 5, 9, 42), "Bilgi: Bağlantı açıldı");
    // An empty text still gets the stamp and its trailing space.
    write_log_line(w, LogKind::Events, local_at(2025, 3, 7, 14, 5, 10, 0), "");
    write_log_line(w, LogKind::Serial, local_at(2025, 3, 7, 23, 59, 59, 999), "\"+001234.5\" 2B 30");
    // 22:30 UTC is already the next day at UTC+3.
    auto next_day = to_local(std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + std::chrono::hours(22) +
                             std::chrono::minutes(30));
    // In the fixture's UTC+3 zone 22:30 UTC on 2025-03-07 is 01:30 on 2025-03-08, so this line
    // goes to the next day's events file.
    write_log_line(w, LogKind::Events, next_day, "Uyarı: gece");
    flush_log_files(w);

    EXPECT_EQ(read_file(logs_ / "olaylar-2025-03-07.log"),
              "2025-03-07 14:05:09.042 Bilgi: Bağlantı açıldı\n"
              "2025-03-07 14:05:10.000 \n");
    EXPECT_EQ(read_file(logs_ / "seri-2025-03-07.log"), "2025-03-07 23:59:59.999 \"+001234.5\" 2B 30\n");
    EXPECT_EQ(read_file(logs_ / "olaylar-2025-03-08.log"), "2025-03-08 01:30:00.000 Uyarı: gece\n");
    EXPECT_EQ(w.shared->lost_lines.load(), 0u);
    EXPECT_FALSE(last_error(w));
    EXPECT_FALSE(w.shared->failed.load());
}

TEST_F(LogWriterTest, AppendsToAnExistingDaysFile) {
    fs::create_directories(logs_);
    // The existing content must survive: the day's file is opened for appending, not truncated.
    write_file(logs_ / "olaylar-2025-03-07.log", "önceki\n");
    auto w = make_writer();
    write_log_line(w, LogKind::Events, local_at(2025, 3, 7, 8), "yeni");
    flush_log_files(w);
    EXPECT_EQ(read_file(logs_ / "olaylar-2025-03-07.log"), "önceki\n2025-03-07 08:00:00.000 yeni\n");
}

TEST_F(LogWriterTest, NewDaySwitchesFilesAndPrunesButALateLineReopensItsOwnDay) {
    fs::create_directories(logs_);
    write_file(logs_ / "olaylar-2025-03-05.log", "eski\n");
    // Retention 2 on 2025-03-06 keeps the 2025-03-05 file, which is one day back.
    auto w = make_writer(2);
    rotate_and_prune_logs(w, {2025, 3, 6});
    ASSERT_TRUE(fs::exists(logs_ / "olaylar-2025-03-05.log")) << "one day old survives retention 2";

    write_log_line(w, LogKind::Events, local_at(2025, 3, 6, 23, 59, 59, 900), "gün 1");
    write_log_line(w, LogKind::Serial, local_at(2025, 3, 6, 23, 59, 59, 950), "seri 1");
    EXPECT_EQ(read_file(logs_ / "olaylar-2025-03-06.log"), "") << "still buffered";

    // The first line dated 2025-03-07 advances the writer's date, which flushes and replaces the
    // 2025-03-06 file and prunes for the new date, where 2025-03-05 is two days back.
    write_log_line(w, LogKind::Events, local_at(2025, 3, 7, 0, 0, 0, 5), "gün 2");
    // The old day's file was flushed when the new one replaced it.
    EXPECT_EQ(read_file(logs_ / "olaylar-2025-03-06.log"), "2025-03-06 23:59:59.900 gün 1\n");
    EXPECT_FALSE(fs::exists(logs_ / "olaylar-2025-03-05.log")) << "pruned for the new date";
    ASSERT_TRUE(w.current_date);
    EXPECT_EQ(*w.current_date, (LocalTime::Date{2025, 3, 7}));

    // Queued before midnight, written after the rollover.
    write_log_line(w, LogKind::Events, local_at(2025, 3, 6, 23, 59, 59, 999), "gün 1 geç");
    EXPECT_EQ(*w.current_date, (LocalTime::Date{2025, 3, 7})) << "the current date never goes back";
    // Back on the current day, the events file switches again to 2025-03-07 and its line appends
    // after the first one.
    write_log_line(w, LogKind::Events, local_at(2025, 3, 7, 0, 0, 1), "gün 2 yine");
    flush_log_files(w);

    EXPECT_EQ(read_file(logs_ / "olaylar-2025-03-06.log"),
              "2025-03-06 23:59:59.900 gün 1\n2025-03-06 23:59:59.999 gün 1 geç\n");
    EXPECT_EQ(read_file(logs_ / "olaylar-2025-03-07.log"),
              "2025-03-07 00:00:00.005 gün 2\n2025-03-07 00:00:01.000 gün 2 yine\n");
    // The serial file kept its buffer through the events switches and reaches the disk only with
    // this flush.
    EXPECT_EQ(read_file(logs_ / "seri-2025-03-06.log"), "2025-03-06 23:59:59.950 seri 1\n");
    EXPECT_EQ(w.shared->lost_lines.load(), 0u);
}

TEST_F(LogWriterTest, BufferWritesOutWhenFullAndLongLinesGoStraightThrough) {
    auto w = make_writer();
    std::string text(1000, 'a');
    // After ten lines seven are on disk and three (3075 bytes) remain buffered.
    for (int i = 0; i < 10; ++i) write_log_line(w, LogKind::Events, local_at(2025, 3, 7), text);
    auto on_disk = read_file(logs_ / "olaylar-2025-03-07.log");
    // Each line is 1025 bytes: seven fill the 8192-byte buffer, the eighth pushes them out.
    EXPECT_EQ(on_disk.size(), 7u * 1025u) << "a full buffer reaches the file without a flush";
    std::string long_text(kMaxLogLineBytes, 'b');
    write_log_line(w, LogKind::Events, local_at(2025, 3, 7), long_text);
    // Eleven lines on disk before any flush: the long line pushes out the three buffered ones and
    // is written itself without waiting for a flush.
    EXPECT_EQ(count_lines(read_file(logs_ / "olaylar-2025-03-07.log")), 11u);
    flush_log_files(w);
    EXPECT_EQ(w.shared->lost_lines.load(), 0u);
}

// Things that may stand where the day's file belongs; none of them is written
// to, followed or removed.
TEST_F(LogWriterTest, OnlyTheFirstErrorOfARunIsKeptAndASuccessEndsTheRun) {
    // A regular file where the folder should be makes creating the log folder fail for every line.
    write_file(dir_ / "blocker", "a file where the folder should be");
    auto w = make_writer();
    w.log_dir = dir_ / "blocker" / "logs";
    write_log_line(w, LogKind::Events, local_at(2025, 3, 7), "a");
    auto first = last_error(w);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->starts_with((dir_ / "blocker" / "logs").string() + " oluşturulamadı: ")) << *first;
    // While a run of failures lasts, a later error is dropped and the first text stays.
    set_file_log_error(w, "ikinci");
    EXPECT_EQ(last_error(w), first);
    write_log_line(w, LogKind::Serial, local_at(2025, 3, 7), "b");
    EXPECT_EQ(last_error(w), first);
    // Both the events and the serial line were lost, one count each.
    EXPECT_EQ(w.shared->lost_lines.load(), 2u);

    w.log_dir = logs_;
    // This write succeeds and ends the run without clearing the stored text; the next error
    // replaces it.
    write_log_line(w, LogKind::Events, local_at(2025, 3, 7), "c");
    EXPECT_EQ(last_error(w), first) << "a success does not erase the text";
    set_file_log_error(w, "yeni hata");
    EXPECT_EQ(last_error(w), "yeni hata");
}

// A line stamped in the future is written to its own day's file but never
// prunes beyond the writer's own date.
TEST_F(LogWriterTest, FutureLineNeverPrunesThePresent) {
    struct Case {
        const char* name;
        LocalTime line;
        LocalTime::Date writer_today;
        bool oldest_stays;  // olaylar-2025-03-02.log: 30 days before 2025-04-01
        LocalTime::Date current_after;
    };
    const std::vector<Case> cases = {
        {"far future", local_at(2099, 1, 1), {2025, 3, 31}, true, {2025, 3, 31}},
        {"one day ahead", local_at(2025, 4, 1), {2025, 3, 31}, true, {2025, 3, 31}},
        {"the new day has come", local_at(2025, 4, 1), {2025, 4, 1}, false, {2025, 4, 1}},
        {"far future after the new day", local_at(2099, 1, 1), {2025, 4, 1}, false, {2025, 4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(logs_);
        fs::create_directories(logs_);
        for (const char* name : {"olaylar-2025-03-02.log", "seri-2025-03-15.log", "olaylar-2025-03-31.log"})
            write_file(logs_ / name, "x\n");
        auto w = make_writer(30);
        // Overrides the writer's own date; pruning follows this date, not the date of a line
        // stamped later.
        w.today = [today = c.writer_today] { return today; };
        rotate_and_prune_logs(w, {2025, 3, 31});

        write_log_line(w, LogKind::Events, c.line, "ileri tarih");
        flush_log_files(w);
        // The line's file is named from the line's own date, whatever the writer's date.
        const auto own_file = logs_ / log_file_name(LogKind::Events, c.line.date());
        EXPECT_EQ(read_file(own_file), format_file_timestamp(c.line) + " ileri tarih\n");
        EXPECT_EQ(fs::exists(logs_ / "olaylar-2025-03-02.log"), c.oldest_stays);
        EXPECT_TRUE(fs::exists(logs_ / "seri-2025-03-15.log"));
        EXPECT_TRUE(fs::exists(logs_ / "olaylar-2025-03-31.log"));
        ASSERT_TRUE(w.current_date);
        // A future line never moves current_date past the writer's date, so the 2025-03-02 file
        // goes only once the writer's own date is 2025-04-01.
        EXPECT_EQ(*w.current_date, c.current_after);
        EXPECT_EQ(w.shared->lost_lines.load(), 0u);
    }
}

TEST_F(LogWriterTest, RetentionTable) {
    struct Case {
        std::uint16_t retention;
        LocalTime::Date today;
        std::vector<PruneCase> files;
    };
    const std::vector<Case> cases = {
        // 0 counts as 1: only today survives.
        {0,
         {2025, 3, 7},
         {{"olaylar-2025-03-07.log", true},
          {"seri-2025-03-07.log", true},
          {"olaylar-2025-03-06.log", false},
          {"seri-2025-03-08.log", true}}},
        {1, {2025, 3, 1}, {{"olaylar-2025-03-01.log", true}, {"seri-2025-02-28.log", false}}},
        // Across a leap day and a year end.
        {2, {2024, 3, 1}, {{"olaylar-2024-02-29.log", true}, {"olaylar-2024-02-28.log", false}}},
        // 2024 is a leap year: 2024-01-02 is exactly 365 days back.
        {365, {2025, 1, 1}, {{"seri-2024-01-03.log", true}, {"seri-2024-01-02.log", false}}},
    };
    // The folder is emptied and refilled per case, so an earlier case's prune cannot decide a
    // later one's result.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "retention " << c.retention << " on " << format_date(c.today));
        fs::remove_all(logs_);
        fs::create_directories(logs_);
        for (const auto& f : c.files) write_file(logs_ / f.name, "x");
        auto w = make_writer(c.retention);
        rotate_and_prune_logs(w, c.today);
        // A future-dated file such as seri-2025-03-08 under today 2025-03-07 stays: only files at
        // or beyond the retention in the past are pruned.
        for (const auto& f : c.files) EXPECT_EQ(fs::exists(logs_ / f.name), f.stays) << f.name;
    }
}

TEST_F(LogWriterTest, PruningAMissingFolderIsSilent) {
    auto w = make_writer();
    // No log folder exists, and the prune neither creates one nor reports an error, yet still
    // records the current date.
    rotate_and_prune_logs(w, {2025, 3, 7});
    EXPECT_FALSE(fs::exists(logs_));
    EXPECT_FALSE(last_error(w));
    ASSERT_TRUE(w.current_date);
}

}  // namespace
}  // namespace kantar
