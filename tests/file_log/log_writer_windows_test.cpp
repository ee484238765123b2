// The writer on the Win32 layer: the refusals with their messages, and the
// share modes that let a user read, rename or delete a log while it is written.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "common/os_error.hpp"
#include "file_log/log_fs.hpp"
#include "file_log/log_writer.hpp"
#include "log_test_support.hpp"
#include "log_writer_fixture.hpp"
#include "support/busy_clock.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using testing::local_at;
using testing::read_file;
using testing::write_file;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST_F(LogWriterTest, FolderInPlaceOfTheDaysFileIsRefused) {
    const auto at = logs_ / "olaylar-2025-03-07.log";
    fs::create_directories(at);
    write_file(at / "inside.txt", "x");
    auto w = make_writer();
    for (int i = 0; i < 3; ++i) write_log_line(w, LogKind::Events, local_at(2025, 3, 7), "satır");
    write_log_line(w, LogKind::Serial, local_at(2025, 3, 7), "seri");
    flush_log_files(w);
    EXPECT_EQ(read_file(logs_ / "seri-2025-03-07.log"), "2025-03-07 12:00:00.000 seri\n");
    EXPECT_EQ(w.shared->lost_lines.load(), 3u);
    EXPECT_EQ(last_error(w), kNotRegular);
    EXPECT_TRUE(fs::is_directory(at));
    EXPECT_EQ(read_file(at / "inside.txt"), "x");
}

// Each way the open itself fails, for entries that appear after the look;
// both refusals are tried again for the whole limit first (the clock moves
// only with the retries' pauses).
TEST_F(LogWriterTest, OpeningFailureTableOnWindows) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& at)> plant;
        std::function<std::string(const fs::path& at)> message;
    };
    HANDLE held = INVALID_HANDLE_VALUE;
    const std::vector<Case> cases = {
        {"another program holds the file without sharing",
         [&](const fs::path& at) {
             held = CreateFileW(at.c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
             ASSERT_NE(held, INVALID_HANDLE_VALUE);
         },
         [](const fs::path& at) { return at.string() + " açılamadı: " + system_error_text(ERROR_SHARING_VIOLATION); }},
        {"a folder appears", [](const fs::path& at) { fs::create_directories(at); },
         [](const fs::path& at) { return at.string() + " açılamadı: " + system_error_text(ERROR_ACCESS_DENIED); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(logs_);
        auto w = make_writer();
        testing::BusyClock clock;
        w.busy_wait = clock.wait();
        const auto day_file = logs_ / "olaylar-2025-03-08.log";
        w.before_open = c.plant;
        write_log_line(w, LogKind::Events, local_at(2025, 3, 8), "bugün");
        if (held != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE));
        EXPECT_EQ(last_error(w), c.message(day_file));
        EXPECT_EQ(clock.paused(), std::chrono::milliseconds(2000));
        EXPECT_EQ(w.shared->lost_lines.load(), 1u);
        EXPECT_FALSE(w.events.file.has_value());
    }
}

// A scanner or backup tool holding the day's file without sharing for a
// moment: the open is tried again and the line reaches the file.
TEST_F(LogWriterTest, AFileHeldForAMomentIsOpenedOnceReleased) {
    fs::create_directories(logs_);
    const auto at = logs_ / "olaylar-2025-03-08.log";
    HANDLE held = CreateFileW(at.c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::jthread releaser([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        CloseHandle(held);
    });
    auto w = make_writer();
    write_log_line(w, LogKind::Events, local_at(2025, 3, 8), "bugün");
    releaser.join();
    flush_log_files(w);
    EXPECT_EQ(w.shared->lost_lines.load(), 0u);
    EXPECT_EQ(last_error(w), std::nullopt);
    EXPECT_EQ(read_file(at), "2025-03-08 12:00:00.000 bugün\n");
}

// A file held for good: the first line waits the whole limit, the next ones
// are lost at once rather than stalling the writer two seconds each; once an
// open has gone through, a new hold is waited for again.
TEST_F(LogWriterTest, AFileHeldForGoodIsWaitedForOnlyOnce) {
    fs::create_directories(logs_);
    const auto at = logs_ / "olaylar-2025-03-08.log";
    HANDLE held = CreateFileW(at.c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto w = make_writer();
    testing::BusyClock clock;
    w.busy_wait = clock.wait();
    for (int i = 0; i < 3; ++i) write_log_line(w, LogKind::Events, local_at(2025, 3, 8), "bugün");
    EXPECT_EQ(clock.paused(), std::chrono::milliseconds(2000));
    EXPECT_EQ(w.shared->lost_lines.load(), 3u);

    CloseHandle(held);
    write_log_line(w, LogKind::Events, local_at(2025, 3, 8), "serbest");
    flush_log_files(w);
    EXPECT_EQ(w.shared->lost_lines.load(), 3u);
    EXPECT_EQ(read_file(at), "2025-03-08 12:00:00.000 serbest\n");

    const auto next = logs_ / "olaylar-2025-03-09.log";
    held = CreateFileW(next.c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    write_log_line(w, LogKind::Events, local_at(2025, 3, 9), "yarın");
    CloseHandle(held);
    EXPECT_EQ(clock.paused(), std::chrono::milliseconds(4000));
    EXPECT_EQ(w.shared->lost_lines.load(), 4u);
}

// A link planted in place of the day's file: refused before the open (a name
// surrogate), and a reparse point of any kind refused once opened. wine
// makes no links with reparse tags, so this runs on Windows only.
TEST_F(LogWriterTest, LinksAreRefusedOnWindows) {
    if (testing::under_wine()) GTEST_SKIP() << "wine gives links no reparse tag";
    fs::create_directories(logs_);
    write_file(dir_ / "hedef", "hedef");
    const auto at = logs_ / "olaylar-2025-03-08.log";
    if (!CreateSymbolicLinkW(at.c_str(), (dir_ / "hedef").c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "no right to create symbolic links: " << system_error_text(static_cast<int>(GetLastError()));
    }
    EXPECT_EQ(log_fs::inspect_entry(at), log_fs::EntryType::Symlink);
    auto opened = log_fs::open_append(at);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, log_fs::OpenFailure::Kind::Link);
    auto w = make_writer();
    write_log_line(w, LogKind::Events, local_at(2025, 3, 8), "bugün");
    EXPECT_EQ(last_error(w), kNotRegular);
    EXPECT_EQ(read_file(dir_ / "hedef"), "hedef");
}

TEST_F(LogWriterTest, OpenLogCanBeReadRenamedAndDeleted) {
    fs::create_directories(logs_);
    const auto at = logs_ / "olaylar-2025-03-08.log";
    auto first = log_fs::open_append(at);
    ASSERT_TRUE(first);
    auto second = log_fs::open_append(at);  // lines stay in order across handles
    ASSERT_TRUE(second);
    std::size_t written = 0;
    ASSERT_TRUE(first->write_all("bir\n", written));
    ASSERT_TRUE(second->write_all("iki\n", written));
    ASSERT_TRUE(first->write_all("üç\n", written));

    // A reader (an editor, a copy) while the file is open for writing.
    HANDLE reader =
        CreateFileW(at.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    char buffer[64] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &got, nullptr));
    CloseHandle(reader);
    EXPECT_EQ(std::string(buffer, got), "bir\niki\nüç\n");

    second->close();
    const auto moved = logs_ / "arşiv.log";
    EXPECT_TRUE(MoveFileExW(at.c_str(), moved.c_str(), 0)) << system_error_text(static_cast<int>(GetLastError()));
    ASSERT_TRUE(first->write_all("dört\n", written));
    EXPECT_EQ(read_file(moved), "bir\niki\nüç\ndört\n");
    EXPECT_TRUE(DeleteFileW(moved.c_str())) << system_error_text(static_cast<int>(GetLastError()));
    first->close();
    EXPECT_FALSE(fs::exists(moved));
}

}  // namespace
}  // namespace kantar
