// The lists of a real ScaleSlot (built on a sandboxed settings folder): caps
// and order, the dispatched event's time, the events file through the scale's
// own file logger, and exports through the "log-disa-aktar" task.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/controller/clock.hpp"
#include "app/controller/export_file.hpp"
#include "app/controller/logs.hpp"
#include "settings/paths.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a fresh SandboxedHome and a fresh scale-2 slot. Members are built in declaration
// order and destroyed in reverse, so `home` exists before the slot's initializer calls
// scale_config_path(2) and is still there when the slot is destroyed.
class SlotLogs : public ::testing::Test {
protected:
    // Sets only the clock and keeps every other option at its default. The fixture keeps its own
    // `clock` pointer to the same ManualClock, so tests can read or move the slot's time.
    static ScaleSlotOptions on_clock(SharedClock clock) {
        ScaleSlotOptions o;
        o.clock = std::move(clock);
        return o;
    }

    testing::SandboxedHome home;
    // The export's time limit on a clock that stands still: a slow disk or a
    // busy machine cannot time it out.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Scale 2: no scans, no autostart; its own file logger.
    std::unique_ptr<ScaleSlot> slot = std::make_unique<ScaleSlot>(2, true, scale_config_path(2), on_clock(clock));
};

// '#' stands for one decimal digit, every other byte for itself.
bool has_shape(std::string_view text, std::string_view shape) {
    // A length mismatch fails at once, which lets the loop index both strings with the same i. The
    // comparison is byte by byte, so a multi-byte letter in the shape must match its UTF-8 bytes
    // exactly, and '#' always stands for a single byte. For example, "[09:41:07] olay 3" fits
    // "[##:##:##] olay 3".
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (shape[i] == '#' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return false;
    }
    return true;
}

// The first line of every export: a timestamp with milliseconds, then a line feed. Its non-ASCII
// letters compare literally through has_shape.
constexpr std::string_view kHeaderShape = "Dışa aktarma: ####-##-## ##:##:##.###\n";

// Polls the export task the way the frame does, for at most 10 s.
ExportResult wait_for_export(ScaleSlot& slot) {
    // The deadline runs on steady_clock because the slot's ManualClock never moves. The frozen
    // slot.now() is still what poll receives.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        auto polled = slot.export_task->poll(slot.now());
        // Alternative 2 of the polled variant is the finished task's result, itself an expected of
        // path or error text. Any other alternative means the job is still running, so the loop
        // sleeps and polls again.
        if (auto* result = std::get_if<2>(&polled)) {
            // The task is dropped as soon as its result is taken, as the frame does. The error
            // branch copies the text into a new ExportResult; the success branch moves the path
            // out.
            slot.export_task.reset();
            if (!result->has_value()) return ExportResult(std::unexpect, result->error());
            return std::move(**result);
        }
        std::this_thread::sleep_for(5ms);
    }
    // A timeout comes back as an ordinary error, so the test's ASSERT prints it rather than
    // hanging.
    return ExportResult(std::unexpect, "no result in 10 s");
}

TEST_F(SlotLogs, EventsListKeepsTheNewest1000AtTheFront) {
    // The slot logs events while it is built, so the list is cleared to start the count from zero.
    slot->events.clear();
    // 1001 pushes (0 through 1000), one past the cap. The newest entry sits at the front: 1000 is
    // even, so Info. The last kept entry is 1, which is odd, so Error. Entry 0 is dropped.
    for (int i = 0; i <= 1000; ++i)
        push_event_entry(*slot, fmt::format("olay {}", i), i % 2 ? LogLevel::Error : LogLevel::Info);
    ASSERT_EQ(slot->events.size(), 1000u);
    // push_event_entry puts a "[HH:MM:SS] " clock prefix before the text, hence the shape and the
    // ends_with checks.
    EXPECT_TRUE(has_shape(slot->events.front().text, "[##:##:##] olay 1000")) << slot->events.front().text;
    EXPECT_EQ(slot->events.front().level, LogLevel::Info);
    EXPECT_TRUE(slot->events.back().text.ends_with("] olay 1")) << slot->events.back().text;
    EXPECT_EQ(slot->events.back().level, LogLevel::Error);
}

TEST_F(SlotLogs, SerialListKeepsTheNewest10000AndCountsTheDropped) {
    for (int i = 0; i < 10005; ++i) push_serial_line(*slot, fmt::format("satır {}", i));
    ASSERT_EQ(slot->serial_lines.size(), 10000u);
    EXPECT_EQ(slot->serial_lines.front(), "satır 5");
    EXPECT_EQ(slot->serial_lines.back(), "satır 10004");
    EXPECT_EQ(slot->dropped_serial_lines, 5u);
}

// The entry and the file line carry the time the worker built the event.
TEST_F(SlotLogs, EventsFileLineAndEntryUseTheDispatchedTime) {
    // The event time is set 7 s in the past, so it differs from the moment log_event runs. It is
    // set around this single call only.
    const LocalTime built = to_local(std::chrono::system_clock::now() - 7s);
    slot->event_time = built;
    // Non-ASCII letters check that the text reaches both the entry and the file unchanged.
    log_event(*slot, "Tartı bağlandı: İ ı Ş", LogLevel::Warning);
    slot->event_time.reset();
    ASSERT_FALSE(slot->events.empty());
    EXPECT_EQ(slot->events.front().text, fmt::format("[{}] Tartı bağlandı: İ ı Ş", format_clock(built)));
    EXPECT_EQ(slot->events.front().level, LogLevel::Warning);

    // The folder is copied out before the reset, because the slot owns file_log.
    ASSERT_TRUE(slot->file_log.log_dir.has_value());
    const fs::path dir = *slot->file_log.log_dir;
    slot.reset();  // closes the file logger, which writes everything out
    // The file name comes from the built time's date, not from today.
    const fs::path file = dir / fmt::format("olaylar-{}.log", format_date(built.date()));
    // The file line has its own timestamp format and a level word in place of the bracketed clock.
    const std::string line = fmt::format("{} Uyarı: Tartı bağlandı: İ ı Ş\n", format_file_timestamp(built));
    // A logger slower than the close's 0.5 s (a busy machine) writes on after it.
    std::string content;
    // The closing line is written last, so once it appears the event line before it is on disk
    // too.
    testing::wait_until([&] {
        content = testing::read_file(file);
        return content.find("Program kapatıldı.") != std::string::npos;
    });
    EXPECT_NE(content.find(line), std::string::npos) << content;
    // The opening line the slot wrote when it was built, before this test's event.
    EXPECT_NE(content.find(" Bilgi: Program açıldı (v1.3.6).\n"), std::string::npos) << content;
}

TEST_F(SlotLogs, ExportOfFilteredPausedEventsIsOldestFirst) {
    slot->events.clear();
    // Three of the four texts contain Ş or ş in mixed case; "diğer" does not.
    for (auto [text, level] : {std::pair{"Şasi 1", LogLevel::Info},
                               {"diğer", LogLevel::Info},
                               {"ŞASİ 2", LogLevel::Error},
                               {"şasi 3", LogLevel::Warning}})
        push_event_entry(*slot, text, level);
    // Tab 1 is the events list (tab 0 is the serial list). While paused, the rows come from
    // paused_events.
    slot->ui.logs_tab = 1;
    slot->ui.logs_paused = true;
    slot->ui.paused_events = slot->events;
    // The entry pushed after the copy is in `events` but not in the paused copy, so it does not
    // match.
    push_event_entry(*slot, "şasi canlı", LogLevel::Info);  // not in the paused copy
    // The padded search text is trimmed to "Ş". It matches "Şasi 1", "ŞASİ 2" and "şasi 3", so 3
    // rows. The events list is newest first, but the export lines come out oldest first, so
    // texts[0] is "Şasi 1".
    slot->ui.search_text = "  Ş ";

    const auto rows = visible_log_rows(*slot);
    ASSERT_EQ(rows.size(), 3u);
    const auto texts = collect_export_lines(*slot, rows);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[0].ends_with("] Şasi 1"));
    EXPECT_TRUE(texts[2].ends_with("] şasi 3"));

    // The counter is read before the start, so the expected file name carries the number this
    // export will take.
    const std::uint64_t counter = peek_export_counter();
    start_log_export(*slot, kEventsExportPrefix, texts);
    ASSERT_TRUE(slot->export_task.has_value());
    // No state is set while the task runs; the result arrives only through polling.
    EXPECT_FALSE(slot->export_state.has_value());
    const ExportResult result = wait_for_export(*slot);
    ASSERT_TRUE(result.has_value()) << result.error();

    // Beside the settings file, not in the logs folder.
    EXPECT_EQ(result->parent_path(), scale_config_path(2).parent_path());
    // The name is the prefix, the scale's label, a digit-only date-time with milliseconds, the
    // process id and the counter.
    const std::string name =
        fmt::format("kantar-log-kantar-2-########-######-###-{}-{}.txt", export_process_id(), counter);
    EXPECT_TRUE(has_shape(result->filename().string(), name)) << *result;
    const std::string content = testing::read_file(*result);
    ASSERT_GE(content.size(), kHeaderShape.size());
    EXPECT_TRUE(has_shape(content.substr(0, kHeaderShape.size()), kHeaderShape)) << content;
    // The lines are joined by "\n" with no line feed after the last one.
    EXPECT_EQ(content.substr(kHeaderShape.size()), texts[0] + "\n" + texts[1] + "\n" + texts[2]);
}

TEST_F(SlotLogs, SerialExportOfNoRowsIsTheHeaderAndALineFeed) {
    // A fresh slot without scans has no serial lines, so no rows are collected. The file then
    // holds only the header, which ends in its own line feed.
    slot->ui.logs_tab = 0;
    start_log_export(*slot, kSerialExportPrefix, collect_export_lines(*slot, visible_log_rows(*slot)));
    const ExportResult result = wait_for_export(*slot);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->filename().string().starts_with("seri-veri-kantar-2-")) << *result;
    const std::string content = testing::read_file(*result);
    EXPECT_TRUE(has_shape(content, kHeaderShape)) << content;
}

TEST_F(SlotLogs, ExportWhileOneRunsDoesNothing) {
    // The latch holds the job inside its first call, so the task is still running when the second
    // start arrives.
    std::latch release(1);
    std::atomic<int> calls{0};
    auto job = [&](ExportRequest) -> ExportResult {
        ++calls;
        release.wait();
        return fs::path("/tmp/bir.txt");
    };
    start_log_export(*slot, kEventsExportPrefix, {"a"}, job);
    ASSERT_TRUE(slot->export_task.has_value());
    // The state is set by hand so the test can see whether the second start touches it. Unchanged
    // means it returned without doing anything.
    slot->export_state = ExportResult(std::unexpect, "önceki");
    start_log_export(*slot, kEventsExportPrefix, {"b"}, job);
    EXPECT_EQ(slot->export_state, ExportResult(std::unexpect, "önceki"));
    release.count_down();
    const ExportResult result = wait_for_export(*slot);
    EXPECT_EQ(result, ExportResult(fs::path("/tmp/bir.txt")));
    // The second call's job never ran.
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(SlotLogs, SettingsPathWithoutAFolderIsReported) {
    // A bare file name has an empty parent path, so there is no folder to write beside. The start
    // reports this at once and creates no task.
    slot->config_path = "2.json";
    start_log_export(*slot, kEventsExportPrefix, {"a"});
    EXPECT_FALSE(slot->export_task.has_value());
    EXPECT_EQ(slot->export_state, ExportResult(std::unexpect, "Kayıt klasörü bulunamadı."));
}

TEST(ExportJob, ErrorsOfTheWriterComeBackAsTheResult) {
    testing::TempDir dir;
    // The request's folder path names an existing regular file, so creating the folder fails. The
    // failure comes back as the error value.
    testing::write_file(dir / "dosya", "x");
    auto r = log_export_job(ExportRequest{dir / "dosya", "a.txt", "c"});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("Kayıt klasörü oluşturulamadı: ")) << r.error();
}

}  // namespace
}  // namespace kantar
