// What only Linux shows of the writer: links, FIFOs and file-size limits.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "file_log/log_fs.hpp"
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

// Each case plants a non-file at the events path for 2025-03-07 in a fresh temp folder, then
// drives the writer and checks that nothing at or behind that path was written, followed or
// removed.
TEST_F(LogWriterTest, RefusesFoldersLinksAndOtherNonFilesInPlaceOfTheDaysFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& at, const fs::path& outside)> plant;
    };
    const std::vector<Case> cases = {
        {"folder",
         [](const fs::path& at, const fs::path&) {
             fs::create_directories(at);
             write_file(at / "inside.txt", "x");
         }},
        {"link to a file",
         [](const fs::path& at, const fs::path& outside) {
             write_file(outside, "hedef");
             fs::create_symlink(outside, at);
         }},
        {"dangling link", [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
        {"link to a folder",
         [](const fs::path& at, const fs::path& outside) {
             fs::create_directories(outside);
             fs::create_directory_symlink(outside, at);
         }},
        {"fifo", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir tmp;
        auto logs = tmp / "logs";
        fs::create_directories(logs);
        auto at = logs / "olaylar-2025-03-07.log";
        auto outside = tmp / "outside";
        c.plant(at, outside);
        // Empty unless the plant left a regular file at outside, so the content check below only
        // bites for the link-to-a-file case.
        auto before_outside = fs::exists(outside) && fs::is_regular_file(outside) ? read_file(outside) : "";

        // Retention 1 with a prune for 2025-04-30 makes the planted 2025-03-07 name old enough to
        // delete, so the checks also show that pruning skips non-regular entries.
        auto w = make_writer(1);
        w.log_dir = logs;
        // Three events lines give a lost count of 3: each line is refused again, none is written
        // anywhere else, and each refusal counts one line.
        for (int i = 0; i < 3; ++i) write_log_line(w, LogKind::Events, local_at(2025, 3, 7), "satır");
        write_log_line(w, LogKind::Serial, local_at(2025, 3, 7), "seri");
        flush_log_files(w);
        EXPECT_EQ(read_file(logs / "seri-2025-03-07.log"), "2025-03-07 12:00:00.000 seri\n")
            << "the other kind's file is unaffected";
        rotate_and_prune_logs(w, {2025, 4, 30});

        EXPECT_EQ(w.shared->lost_lines.load(), 3u);
        EXPECT_EQ(last_error(w), kNotRegular);
        // A refused open counts lost lines and keeps the message but does not set failed, which
        // only a failed flush sets.
        EXPECT_FALSE(w.shared->failed.load());
        EXPECT_FALSE(w.events.file.has_value());
        auto st = fs::symlink_status(at);
        EXPECT_NE(st.type(), fs::file_type::not_found) << "the planted entry stays";
        EXPECT_NE(st.type(), fs::file_type::regular);
        if (fs::is_regular_file(fs::symlink_status(outside))) {
            EXPECT_EQ(read_file(outside), before_outside);
        }
        // With O_CREAT-style opening through a dangling link the target would appear; its absence
        // shows the open did not follow the link.
        if (std::string(c.what) == "dangling link") {
            EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << "the link's target was not created";
        }
    }
}

// The open itself, for entries that appear after the look before it.
TEST_F(LogWriterTest, OpenNeverFollowsALinkNorBlocksOnAFifo) {
    // Calls log_fs::open_append directly, skipping the writer's look beforehand, to show the open
    // alone refuses entries that appear between that look and the open.
    fs::create_directories(logs_);
    write_file(dir_ / "target", "hedef");
    fs::create_symlink(dir_ / "target", logs_ / "link.log");
    auto link = log_fs::open_append(logs_ / "link.log");
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().kind, log_fs::OpenFailure::Kind::Link);

    auto fifo = logs_ / "fifo.log";
    // A FIFO with no reader fails at the open itself, reported as Kind::Open; the writer table
    // below expects the ENXIO text for this case.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto no_reader = log_fs::open_append(fifo);  // would block without O_NONBLOCK
    ASSERT_FALSE(no_reader);
    EXPECT_EQ(no_reader.error().kind, log_fs::OpenFailure::Kind::Open);
    // A nonblocking reader lets the write open succeed, so the refusal now comes from the type
    // check after opening: Kind::NotRegular.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto with_reader = log_fs::open_append(fifo);
    ::close(reader);
    // The reader is closed before any ASSERT, so an early return cannot leak the descriptor.
    ASSERT_FALSE(with_reader);
    EXPECT_EQ(with_reader.error().kind, log_fs::OpenFailure::Kind::NotRegular);

    // The log folder itself is refused at the open, as Kind::Open, not at the later type check.
    auto dir = log_fs::open_append(logs_);
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().kind, log_fs::OpenFailure::Kind::Open);
    // None of the three opens wrote through the link to the target.
    EXPECT_EQ(read_file(dir_ / "target"), "hedef");
}

// A file-size limit makes real writes fail with EFBIG.
TEST_F(LogWriterTest, FailedFlushSetsFailedUntilAFlushSucceeds) {
    // The first line is flushed under the normal limit, so the day's file already holds its 28
    // bytes before the limit drops.
    auto w = make_writer();
    write_log_line(w, LogKind::Events, local_at(2025, 3, 7), "ilk");
    flush_log_files(w);
    ASSERT_FALSE(w.shared->failed.load());

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ would end the process once a write passes RLIMIT_FSIZE; ignoring it turns that into
    // an EFBIG write error the writer can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 64 bytes leaves the 28-byte first line in place but no room for the 225-byte second line
    // (24-byte stamp and space, 200 bytes, newline).
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    write_log_line(w, LogKind::Events, local_at(2025, 3, 7), std::string(200, 'x'));
    flush_log_files(w);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_TRUE(w.shared->failed.load());
    auto err = last_error(w);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->starts_with("Log dosyası yazılamadı: ")) << *err;

    flush_log_files(w);  // the rest of the buffer goes out now
    // The retried flush succeeds and clears failed, which stays set only between a failed flush
    // and the next successful one.
    EXPECT_FALSE(w.shared->failed.load());
    auto text = read_file(logs_ / "olaylar-2025-03-07.log");
    // Two whole lines with the 200-byte text last: the failed flush dropped no buffered bytes.
    EXPECT_EQ(count_lines(text), 2u);
    EXPECT_TRUE(text.ends_with(std::string(200, 'x') + "\n"));
}

// Each way a day's file can fail to open, through real files: the exact
// message kept and the one line lost.
TEST_F(LogWriterTest, OpeningFailureTable) {
    // arrange sets up the failure and returns its undo; message builds the expected text from the
    // day's path; old_file_stays_open says whether the 2025-03-07 file is still held afterwards.
    struct Case {
        const char* name;
        // Prepares the failure; returns what undoes it.
        std::function<std::function<void()>(LogWriterState&, const fs::path& day_file)> arrange;
        std::function<std::string(const fs::path& day_file)> message;
        bool old_file_stays_open;
    };
    const std::vector<Case> cases = {
        {"old day's file cannot be flushed",
         [](LogWriterState& w, const fs::path&) -> std::function<void()> {
             // This line opens the 2025-03-07 file and stays buffered, so the 2025-03-08 line must
             // first flush it, which fails with EFBIG while the limit is 0.
             write_log_line(w, LogKind::Events, local_at(2025, 3, 7, 23, 59), "dün");
             // Every write fails with EFBIG while the limit is 0.
             auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
             struct rlimit old {};
             ::getrlimit(RLIMIT_FSIZE, &old);
             struct rlimit none = old;
             none.rlim_cur = 0;
             EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
             return [old, old_handler] {
                 ::setrlimit(RLIMIT_FSIZE, &old);
                 std::signal(SIGXFSZ, old_handler);
             };
         },
         [](const fs::path&) { return "Önceki log dosyası tamamlanamadı: " + std::system_category().message(EFBIG); },
         true},
        {"file cannot be opened (a FIFO without a reader appears)",
         [](LogWriterState& w, const fs::path&) -> std::function<void()> {
             // before_open runs just before the writer opens the day's file, so the FIFO appears
             // after the writer's look and the open itself must fail.
             w.before_open = [](const fs::path& at) { EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0); };
             return [] {};
         },
         [](const fs::path& day_file) {
             return day_file.string() + " açılamadı: " + std::system_category().message(ENXIO);
         },
         false},
        {"opened file is a link (it appears after the look)",
         [this](LogWriterState& w, const fs::path&) -> std::function<void()> {
             write_file(dir_ / "hedef", "hedef");
             // The link appears after the writer's look, so the open's own link check must refuse
             // it; this case alone creates the hedef target.
             w.before_open = [this](const fs::path& at) { fs::create_symlink(dir_ / "hedef", at); };
             return [] {};
         },
         [](const fs::path&) { return std::string("Log hedefi yeniden ayrıştırma noktası; kayıt yazılmadı."); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no log folder and no hedef target, so nothing from the previous
        // case can satisfy its checks.
        fs::remove_all(logs_);
        fs::remove(dir_ / "hedef");
        auto w = make_writer();
        const auto day_file = logs_ / "olaylar-2025-03-08.log";
        auto undo = c.arrange(w, day_file);
        write_log_line(w, LogKind::Events, local_at(2025, 3, 8, 0, 0, 1), "bugün");
        // Undone right after the one line, so the limit of 0 affects only that write and not the
        // checks or the retry below.
        undo();

        EXPECT_EQ(last_error(w), c.message(day_file));
        EXPECT_EQ(w.shared->lost_lines.load(), 1u);
        EXPECT_FALSE(w.shared->failed.load()) << "only a failed flush sets failed";
        EXPECT_EQ(w.events.file.has_value(), c.old_file_stays_open);
        // The old file stays open with its date, so the next events line retries: it flushes the
        // buffered 2025-03-07 line, then opens the new day; the lost count stays 1.
        if (c.old_file_stays_open && w.events.file) {
            EXPECT_EQ(w.events.date, (LocalTime::Date{2025, 3, 7}));
            // The next line of the kind tries again: the old day's line reaches its file.
            write_log_line(w, LogKind::Events, local_at(2025, 3, 8, 0, 0, 2), "yine");
            flush_log_files(w);
            EXPECT_EQ(read_file(logs_ / "olaylar-2025-03-07.log"), "2025-03-07 23:59:00.000 dün\n");
            EXPECT_EQ(read_file(day_file), "2025-03-08 00:00:02.000 yine\n");
            EXPECT_EQ(w.shared->lost_lines.load(), 1u);
        } else {
            // A refused open leaves nothing regular at the day's path.
            EXPECT_NE(fs::symlink_status(day_file).type(), fs::file_type::regular);
        }
    }
    // The link case runs last and is the only one to create hedef, so this checks that its target
    // was never written.
    EXPECT_EQ(read_file(dir_ / "hedef"), "hedef") << "the link's target was not written";
}

TEST_F(LogWriterTest, PruningDeletesOnlyOwnFilesAtOrBeyondTheRetention) {
    fs::create_directories(logs_);
    // Today 2025-03-31, retention 30: 2025-03-01 is exactly 30 days back.
    const std::vector<PruneCase> files = {
        {"olaylar-2025-03-01.log", false},
        {"seri-2025-03-01.log", false},
        {"olaylar-2024-12-31.log", false},
        {"olaylar-2025-03-02.log", true},
        {"seri-2025-03-31.log", true},
        {"olaylar-2025-04-05.log", true},  // future-dated
        {"seri-2030-01-01.log", true},
        {"olaylar-2025-3-1.log", true},  // not our form
        {"Olaylar-2025-03-01.log", true},
        {"OLAYLAR-2025-03-01.log", true},
        {"seri-2025-03-01.log.bak", true},
        {"seri-2025-03-01.LOG", true},
        {"olaylar-2025-03-01.txt", true},
        {"olaylar-2025-03-01-x.log", true},
        {"olaylar-2025-03-01 .log", true},
        {"olaylar-+2025-03-01.log", true},
        {"olaylar-2025-02-30.log", true},  // no such day
        {"kantar-2025-03-01.log", true},
        {"olaylar_2025-03-01.log", true},
        {"olaylar-.log", true},
        {"seri-2025-03-01", true},
    };
    // Every name holds one byte; only the name and its date decide whether pruning removes it.
    for (const auto& f : files) write_file(logs_ / f.name, "x");
    // Named like old log files, but not plain files.
    fs::create_directories(logs_ / "olaylar-2025-01-01.log" / "sub");
    write_file(dir_ / "target.log", "hedef");
    // An old-dated link to a real file, a dangling link and a FIFO, all old enough by name but not
    // regular files, so all must stay.
    fs::create_symlink(dir_ / "target.log", logs_ / "seri-2025-01-01.log");
    fs::create_symlink(dir_ / "missing.log", logs_ / "seri-2025-01-02.log");
    ASSERT_EQ(::mkfifo((logs_ / "olaylar-2025-01-03.log").c_str(), 0600), 0);

    auto w = make_writer(30);
    rotate_and_prune_logs(w, {2025, 3, 31});

    for (const auto& f : files) {
        // symlink_status so a link counts by its own existence, not its target's.
        EXPECT_EQ(fs::exists(fs::symlink_status(logs_ / f.name)), f.stays) << f.name;
    }
    EXPECT_TRUE(fs::is_directory(logs_ / "olaylar-2025-01-01.log" / "sub"));
    EXPECT_TRUE(fs::is_symlink(logs_ / "seri-2025-01-01.log"));
    EXPECT_TRUE(fs::is_symlink(logs_ / "seri-2025-01-02.log"));
    EXPECT_EQ(read_file(dir_ / "target.log"), "hedef");
    EXPECT_EQ(fs::symlink_status(logs_ / "olaylar-2025-01-03.log").type(), fs::file_type::fifo);
    // The prune call records the date it was given as the writer's current date.
    ASSERT_TRUE(w.current_date);
    EXPECT_EQ(*w.current_date, (LocalTime::Date{2025, 3, 31}));
}

}  // namespace
}  // namespace kantar
