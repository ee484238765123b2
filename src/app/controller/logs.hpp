// A scale's in-memory logs: the events list (newest first, 1,000 entries,
// each also written to the events file) and the serial-data list (oldest
// first, 10,000 lines), the logs page's search and level filters, and the
// export of the shown rows to a text file on the "log-disa-aktar" task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/controller/log_entry.hpp"
#include "app/controller/scale_slot.hpp"
#include "app/controller/tasks.hpp"
#include "common/local_time.hpp"

namespace kantar {

inline constexpr std::size_t kMaxEventEntries = 1000;
inline constexpr std::size_t kMaxSerialLines = 10000;

inline constexpr std::string_view kEventsExportPrefix = "kantar-log";
inline constexpr std::string_view kSerialExportPrefix = "seri-veri";

// "Bilgi", "Uyarı", "Hata".
std::string_view log_level_name(LogLevel level);

// "%Y-%m-%d %H:%M:%S.mmm": the export header (and the start-up files).
std::string format_log_timestamp(const LocalTime& t);
// "%Y%m%d-%H%M%S-mmm": export file names.
std::string format_file_stamp(const LocalTime& t);

// List only: "[HH:MM:SS] message" at the front, cut back to 1,000. The time
// is the dispatched event's (`event_time`) when set, else now.
void push_event_entry(ScaleSlot& slot, std::string_view message, LogLevel level);
// The events file ("Uyarı: message", same time), then the list.
void log_event(ScaleSlot& slot, std::string_view message, LogLevel level);
// Appends to the serial-data list; when full the oldest line goes first and
// `dropped_serial_lines` counts it.
void push_serial_line(ScaleSlot& slot, std::string line);

// The page's query: white space trimmed at both ends, lower-cased for the
// search (search_fold: a capital I stays I, for i or ı; "İ" becomes "i").
std::string make_search_key(std::string_view search_text);
// An empty key matches everything; otherwise the row, lower-cased the same
// way, must hold it, a capital I on either side standing for i or ı.
bool row_matches(std::string_view row, std::string_view key);

// Half-open [begin, end) over a list; clipped to the list's size.
struct IndexRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Ascending (newest first); level_filter is a LogLevel value or kAllLevels.
std::vector<std::size_t> filter_events(const std::deque<LogEntry>& events, IndexRange range, std::uint8_t level_filter,
                                       std::string_view key);
std::vector<std::size_t> filter_events(const std::deque<LogEntry>& events, std::uint8_t level_filter,
                                       std::string_view key);
// Descending (newest first).
std::vector<std::size_t> filter_serial_lines(const std::deque<std::string>& lines, IndexRange range,
                                             std::string_view key);
std::vector<std::size_t> filter_serial_lines(const std::deque<std::string>& lines, std::string_view key);

// What the logs page lists: the paused copies while paused, else the live lists.
const std::deque<LogEntry>& shown_events(const ScaleSlot& slot);
const std::deque<std::string>& shown_serial_lines(const ScaleSlot& slot);
// The visible rows of the current tab (`logs_tab`) for `search_text` and,
// on the events tab, `level_filter`; newest first.
std::vector<std::size_t> visible_log_rows(const ScaleSlot& slot);

// Texts of the listed rows of the current tab's shown list, oldest first
// (the index list is walked from its end). Indexes past the end are skipped.
std::vector<std::string> collect_export_lines(const ScaleSlot& slot, std::span<const std::size_t> rows);

// "{prefix}-kantar-{id}-{stamp}.txt"
std::string export_file_name(std::string_view prefix, std::uint64_t scale_id, const LocalTime& t);
// "Dışa aktarma: {timestamp}\n" then the texts joined by line feeds.
std::string export_content(const LocalTime& t, std::span<const std::string> texts);

// Starts "log-disa-aktar" into the folder of the settings file; nothing while
// an export runs. Failures to start land in `export_state`.
void start_log_export(ScaleSlot& slot, std::string_view prefix, std::vector<std::string> texts);
// Same, with the task's body swapped (tests).
void start_log_export(ScaleSlot& slot, std::string_view prefix, std::vector<std::string> texts, ExportJob job);

// The task body: write_export_file, with an escaping panic turned into
// "İşlem beklenmedik şekilde durdu: {}".
ExportResult log_export_job(ExportRequest request);

}  // namespace kantar
