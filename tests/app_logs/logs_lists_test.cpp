// The events and serial-data filters, the search key and the export file:
// naming, content, the shared counter with its 32 tries, and failures.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/controller/export_file.hpp"
#include "app/controller/logs.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using Rows = std::vector<std::size_t>;
namespace fs = std::filesystem;

// 2026-01-02 03:04:05.006 in the zone the guard sets.
LocalTime fixed_time() {
    using namespace std::chrono;
    // Built as UTC system time, so its local form reads 03:04:05.006 only while UtcZone is active.
    auto t = sys_days{year{2026} / 1 / 2} + hours{3} + minutes{4} + seconds{5} + milliseconds{6};
    return to_local(time_point_cast<system_clock::duration>(t));
}

struct UtcZone {
    // The member is set before the constructor body runs, so the tzset there already sees TZ=UTC.
    testing::EnvGuard tz{"TZ", "UTC"};
    UtcZone() { tzset(); }
    ~UtcZone() { tzset(); }
};

TEST(LogLevels, DisplayNames) {
    EXPECT_EQ(log_level_name(LogLevel::Info), "Bilgi");
    EXPECT_EQ(log_level_name(LogLevel::Warning), "Uyarı");
    EXPECT_EQ(log_level_name(LogLevel::Error), "Hata");
}

TEST(SearchKey, TrimsUnicodeSpaceAndLowerCasesForTurkishCapitals) {
    const struct {
        std::string typed, key;
    } cases[] = {
        {"  İzmir\t", "izmir"},  // İ is a plain i, without the root locale's U+0307
        {"\u3000ŞASİ\u00a0", "şasi"},
        {"ISIK", "IsIk"},  // I stays: it may be i or the Turkish dotless ı
        {"Kapalı", "kapalı"},
        {" \t\u2003 ", ""},
        {"a b", "a b"},
    };
    for (const auto& c : cases) EXPECT_EQ(make_search_key(c.typed), c.key) << c.typed;
}

// Rows come back as indices in deque order. A level of 1 keeps only the warnings, 2 only the
// error, and 7 keeps nothing.
TEST(EventFilter, TurkishLettersLevelsAndRanges) {
    const std::deque<LogEntry> events = {
        {"[10:00:04] İzmir kantarı bağlandı", LogLevel::Info},
        {"[10:00:03] ılık hava", LogLevel::Warning},
        {"[10:00:02] Şasi numarası okunamadı", LogLevel::Error},
        {"[10:00:01] izmir", LogLevel::Info},
        {"[10:00:00] ISI yüksek", LogLevel::Warning},
    };
    const struct {
        std::string typed;
        std::uint8_t level;
        Rows expected;
    } cases[] = {
        {"", kAllLevels, {0, 1, 2, 3, 4}},
        {"İ", kAllLevels, {0, 2, 3, 4}},  // i, İ and I, never ı
        {"ı", kAllLevels, {0, 1, 2, 4}},  // ı and I, never i
        {"Ş", kAllLevels, {2}},
        {"ş", kAllLevels, {2}},
        {"I", kAllLevels, {0, 1, 2, 3, 4}},
        {"IZMIR", kAllLevels, {0, 3}},
        {" okunamadı ", kAllLevels, {2}},
        {"", 1, {1, 4}},
        {"I", 1, {1, 4}},
        {"", 2, {2}},
        {"xyz", kAllLevels, {}},
        {"", 7, {}},
    };
    for (const auto& c : cases) {
        // The typed text always goes through make_search_key first, so trimming and Turkish
        // lowering apply, as with " okunamadı ".
        EXPECT_EQ(filter_events(events, c.level, make_search_key(c.typed)), c.expected)
            << "'" << c.typed << "' level " << int(c.level);
    }
    // The range is half-open: {1, 4} gives rows 1 to 3, and {3, 99} is cut at the five rows
    // present.
    EXPECT_EQ(filter_events(events, IndexRange{1, 4}, kAllLevels, ""), (Rows{1, 2, 3}));
    EXPECT_EQ(filter_events(events, IndexRange{3, 99}, kAllLevels, ""), (Rows{3, 4}));
}

// Results are indices from newest to oldest, and matching ignores case in the HEX part as well,
// for example "hex: 4a".
TEST(SerialFilter, NewestFirstOverTheRange) {
    const std::deque<std::string> lines = {
        "[10:00:00.000] \"J 100 kg\\r\" | ham: 7 bayt | HEX: 4A 20 31 30 30 20 6B 67 0D",
        "[10:00:00.100] \"ŞT 200\" | ham: 7 bayt | HEX: C5 9E 54 20 32 30 30",
        "[10:00:00.200] \"J 300 kg\" | ham: 8 bayt | HEX: 4A 20 33 30 30 20 6B 67",
    };
    const struct {
        std::string typed;
        Rows expected;
    } cases[] = {
        {"", {2, 1, 0}}, {"hex: 4a", {2, 0}}, {"KG", {2, 0}}, {"şt", {1}}, {"  0D ", {0}}, {"yok", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(filter_serial_lines(lines, make_search_key(c.typed)), c.expected) << c.typed;
    // Newest first inside the range as well; the empty range {2, 2} gives no rows.
    EXPECT_EQ(filter_serial_lines(lines, IndexRange{0, 2}, ""), (Rows{1, 0}));
    EXPECT_EQ(filter_serial_lines(lines, IndexRange{2, 2}, ""), Rows{});
}

TEST(ExportText, NameAndContentForms) {
    UtcZone utc;
    const LocalTime t = fixed_time();
    // Stamps use year, month, day, then time down to milliseconds.
    EXPECT_EQ(format_file_stamp(t), "20260102-030405-006");
    EXPECT_EQ(format_log_timestamp(t), "2026-01-02 03:04:05.006");
    // Names take the form stem, "kantar", the scale number, then the stamp.
    EXPECT_EQ(export_file_name("kantar-log", 7, t), "kantar-log-kantar-7-20260102-030405-006.txt");
    EXPECT_EQ(export_file_name("seri-veri", 1, t), "seri-veri-kantar-1-20260102-030405-006.txt");
    // No rows: the header and one line feed; otherwise no line feed at the end.
    EXPECT_EQ(export_content(t, {}), "Dışa aktarma: 2026-01-02 03:04:05.006\n");
    const std::vector<std::string> texts = {"[03:04:01] eski", "[03:04:02] yeni"};
    EXPECT_EQ(export_content(t, texts), "Dışa aktarma: 2026-01-02 03:04:05.006\n[03:04:01] eski\n[03:04:02] yeni");
}

// Rebuilds the name write_export_file creates: the requested name without .txt, the process id,
// the counter value.
std::string counter_name(std::string_view stem, std::uint64_t n) {
    return fmt::format("{}-{}-{}.txt", stem, export_process_id(), n);
}

TEST(ExportFile, CreatesTheFolderAndTakesTheNextCounterValue) {
    testing::TempDir dir;
    const fs::path folder = dir / "a" / "b";
    // The counter is shared across the process, so tests read it first instead of assuming a
    // value. Each write takes the next value: first, then first + 1.
    const std::uint64_t first = peek_export_counter();
    auto one = write_export_file(folder, "kantar-log-kantar-1-20260102-030405-006.txt", "Dışa\nson");
    auto two = write_export_file(folder, "kantar-log-kantar-1-20260102-030405-006.txt", "");
    ASSERT_TRUE(one.has_value()) << one.error();
    ASSERT_TRUE(two.has_value()) << two.error();
    EXPECT_EQ(*one, folder / counter_name("kantar-log-kantar-1-20260102-030405-006", first));
    EXPECT_EQ(*two, folder / counter_name("kantar-log-kantar-1-20260102-030405-006", first + 1));
    EXPECT_EQ(testing::read_file(*one), "Dışa\nson");
    EXPECT_EQ(testing::read_file(*two), "");
}

TEST(ExportFile, SkipsNamesOfEarlierRunsAtMost32Times) {
    testing::TempDir dir;
    // 31 taken names: the 32nd try succeeds.
    std::uint64_t base = peek_export_counter();
    // Names base to base + 30 are taken, so the write lands on base + 31.
    for (std::uint64_t i = 0; i < 31; ++i) testing::write_file(dir / counter_name("x", base + i), "alt");
    auto found = write_export_file(dir.path(), "x.txt", "yeni");
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, dir / counter_name("x", base + 31));
    EXPECT_EQ(testing::read_file(dir / counter_name("x", base)), "alt");

    // 32 taken names: no file, every try used, the older files untouched.
    base = peek_export_counter();
    for (std::uint64_t i = 0; i < 32; ++i) testing::write_file(dir / counter_name("y", base + i), "alt");
    auto refused = write_export_file(dir.path(), "y.txt", "yeni");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Benzersiz kayıt dosyası oluşturulamadı.");
    // The refused write still used up all 32 counter values.
    EXPECT_EQ(peek_export_counter(), base + 32);
    EXPECT_FALSE(fs::exists(dir / counter_name("y", base + 32)));
    for (std::uint64_t i = 0; i < 32; ++i) EXPECT_EQ(testing::read_file(dir / counter_name("y", base + i)), "alt");
}

TEST(ExportFile, FolderAndFileFailures) {
    testing::TempDir dir;
    testing::write_file(dir / "dosya", "x");
    // A folder cannot be made under a regular file. The error carries the system's reason after
    // the prefix.
    auto no_folder = write_export_file(dir / "dosya" / "alt", "a.txt", "c");
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_TRUE(no_folder.error().starts_with("Kayıt klasörü oluşturulamadı: ")) << no_folder.error();
    EXPECT_GT(no_folder.error().size(), std::string_view("Kayıt klasörü oluşturulamadı: ").size());

    // A name that cannot be a file at all (too long) is not a taken name.
    const std::uint64_t before = peek_export_counter();
    // 300 characters exceed the usual 255-byte file name limit. This fails at once as a file error
    // and uses up one counter value, not 32.
    auto bad_name = write_export_file(dir.path(), std::string(300, 'n') + ".txt", "c");
    ASSERT_FALSE(bad_name.has_value());
    EXPECT_TRUE(bad_name.error().starts_with("Kayıt dosyası oluşturulamadı: ")) << bad_name.error();
    EXPECT_EQ(peek_export_counter(), before + 1);
}

// Runs in the death-test child: a file size limit makes the write stop
// half-way, and no partial file may stay behind.
[[noreturn]] void write_past_the_size_limit(const fs::path& folder) {
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of ending the child.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // 4096 bytes allowed against 100,000 written, so the write stops part way.
    limit.rlim_cur = limit.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    auto r = write_export_file(folder, "z.txt", std::string(100000, 'v'));
    // The failure needs the incomplete-write text and a folder left empty.
    const bool ok = !r.has_value() && r.error().starts_with("Kayıt dosyası tamamlanamadı: ") && fs::is_empty(folder);
    std::fprintf(stderr, "%s\n", r ? r->c_str() : r.error().c_str());
    // _Exit skips destructors and atexit handlers in the child; the exit code alone reports the
    // result.
    std::_Exit(ok ? 0 : 1);
}

TEST(ExportFileDeathTest, FailedWriteDeletesThePartialFile) {
    // The threadsafe style re-runs the test binary for the child instead of forking the current
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TempDir dir;
    // Passes when the child exits with 0 and its stderr contains the printed error text.
    EXPECT_EXIT(write_past_the_size_limit(dir.path()), ::testing::ExitedWithCode(0), "tamamlanamadı");
}

}  // namespace
}  // namespace kantar
