/*
 * Keeps a scale's events list newest first and its serial-data list oldest first, both bounded,
 * and builds the logs page from them: a search key, filtered row indexes in newest-first order,
 * and the texts of those rows turned back to oldest first for export. A logged event writes its
 * file line and list row with one shared timestamp. An export takes its file name and header from
 * one clock reading, hands the write to a worker task, and keeps at most one export running per
 * scale.
 */
#include "app/controller/logs.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/controller/export_file.hpp"
#include "common/worker_thread.hpp"
#include "file_log/file_log.hpp"
#include "settings/text.hpp"

namespace kantar {
namespace {

// Indexed by the LogLevel value 0 to 2; any other value reads as "Bilgi".
constexpr std::string_view kLevelNames[] = {"Bilgi", "Uyarı", "Hata"};

// While an event is being dispatched, `event_time` holds its time, so entries made then carry that
// time rather than the moment of handling.
LocalTime entry_time(const ScaleSlot& slot) { return slot.event_time ? *slot.event_time : local_now(); }

// New rows go to the front and the back is cut, so the oldest go first: when a 1,001st entry
// arrives, the one left at index 1,000 is removed.
void push_entry_at(ScaleSlot& slot, const LocalTime& time, std::string_view message, LogLevel level) {
    slot.events.push_front(LogEntry{fmt::format("[{}] {}", format_clock(time), message), level});
    while (slot.events.size() > kMaxEventEntries) slot.events.pop_back();
}

// End is clipped before begin so that begin ≤ end ≤ size: over 8 items, {5, 20} becomes {5, 8} and
// {12, 20} becomes {8, 8}, an empty range.
IndexRange clip(IndexRange range, std::size_t size) {
    range.end = std::min(range.end, size);
    range.begin = std::min(range.begin, range.end);
    return range;
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
    auto i = static_cast<std::size_t>(level);
    return i < std::size(kLevelNames) ? kLevelNames[i] : kLevelNames[0];
}

std::string format_log_timestamp(const LocalTime& t) { return format_file_timestamp(t); }
std::string format_file_stamp(const LocalTime& t) { return format_export_stamp(t); }

void push_event_entry(ScaleSlot& slot, std::string_view message, LogLevel level) {
    push_entry_at(slot, entry_time(slot), message, level);
}

void log_event(ScaleSlot& slot, std::string_view message, LogLevel level) {
    // The time is read once so the file line and the list row show the same moment.
    const LocalTime time = entry_time(slot);
    submit_log_line(slot.file_log, LogKind::Events, time, fmt::format("{}: {}", log_level_name(level), message));
    push_entry_at(slot, time, message, level);
}

void push_serial_line(ScaleSlot& slot, std::string line) {
    if (slot.serial_lines.size() >= kMaxSerialLines) {
        slot.serial_lines.pop_front();
        // The count stops at the largest value instead of wrapping to 0.
        if (slot.dropped_serial_lines < std::numeric_limits<std::uint64_t>::max()) ++slot.dropped_serial_lines;
    }
    slot.serial_lines.push_back(std::move(line));
}

std::string make_search_key(std::string_view search_text) {
    std::string_view trimmed = trim_unicode_whitespace(search_text);
    if (auto folded = search_fold(trimmed)) return std::move(*folded);
    return std::string(trimmed);  // ill-formed UTF-8: compared as it stands
}

bool row_matches(std::string_view row, std::string_view key) { return search_contains(row, key); }

std::vector<std::size_t> filter_events(const std::deque<LogEntry>& events, IndexRange range, std::uint8_t level_filter,
                                       std::string_view key) {
    range = clip(range, events.size());
    std::vector<std::size_t> out;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        const LogEntry& e = events[i];
        // The level is compared by its byte value, so a filter of 2 keeps only errors.
        if (level_filter != kAllLevels && static_cast<std::uint8_t>(e.level) != level_filter) continue;
        if (row_matches(e.text, key)) out.push_back(i);
    }
    return out;
}

std::vector<std::size_t> filter_events(const std::deque<LogEntry>& events, std::uint8_t level_filter,
                                       std::string_view key) {
    return filter_events(events, IndexRange{0, events.size()}, level_filter, key);
}

std::vector<std::size_t> filter_serial_lines(const std::deque<std::string>& lines, IndexRange range,
                                             std::string_view key) {
    range = clip(range, lines.size());
    std::vector<std::size_t> out;
    // Walking from end down to begin yields descending indexes, and reading i - 1 keeps the loop
    // from wrapping below 0 when begin is 0.
    for (std::size_t i = range.end; i > range.begin; --i) {
        if (row_matches(lines[i - 1], key)) out.push_back(i - 1);
    }
    return out;
}

std::vector<std::size_t> filter_serial_lines(const std::deque<std::string>& lines, std::string_view key) {
    return filter_serial_lines(lines, IndexRange{0, lines.size()}, key);
}

const std::deque<LogEntry>& shown_events(const ScaleSlot& slot) {
    return slot.ui.logs_paused ? slot.ui.paused_events : slot.events;
}

const std::deque<std::string>& shown_serial_lines(const ScaleSlot& slot) {
    return slot.ui.logs_paused ? slot.ui.paused_serial_lines : slot.serial_lines;
}

std::vector<std::size_t> visible_log_rows(const ScaleSlot& slot) {
    const std::string key = make_search_key(slot.ui.search_text);
    // Tab 1 is the events list; every other value shows serial data.
    if (slot.ui.logs_tab == 1) return filter_events(shown_events(slot), slot.ui.level_filter, key);
    return filter_serial_lines(shown_serial_lines(slot), key);
}

std::vector<std::string> collect_export_lines(const ScaleSlot& slot, std::span<const std::size_t> rows) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    if (slot.ui.logs_tab == 1) {
        const auto& list = shown_events(slot);
        // The rows come newest first, so walking them backwards gives oldest first; an index past
        // the list's end is skipped.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            if (*it < list.size()) out.push_back(list[*it].text);
    } else {
        const auto& list = shown_serial_lines(slot);
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            if (*it < list.size()) out.push_back(list[*it]);
    }
    return out;
}

std::string export_file_name(std::string_view prefix, std::uint64_t scale_id, const LocalTime& t) {
    return fmt::format("{}-kantar-{}-{}.txt", prefix, scale_id, format_file_stamp(t));
}

std::string export_content(const LocalTime& t, std::span<const std::string> texts) {
    return fmt::format("Dışa aktarma: {}\n{}", format_log_timestamp(t), fmt::join(texts, "\n"));
}

void start_log_export(ScaleSlot& slot, std::string_view prefix, std::vector<std::string> texts) {
    start_log_export(slot, prefix, std::move(texts), log_export_job);
}

void start_log_export(ScaleSlot& slot, std::string_view prefix, std::vector<std::string> texts, ExportJob job) {
    // While an export task is held, a second request is dropped and `export_state` stays as it
    // was.
    if (slot.export_task) return;
    // Exports go beside the settings file, not into the logs folder.
    const std::filesystem::path folder = slot.config_path.parent_path();
    // Without both a parent folder and a file name in the settings path, there is nowhere to
    // write.
    if (folder.empty() || !slot.config_path.has_filename()) {
        slot.export_state = ExportResult(std::unexpect, "Kayıt klasörü bulunamadı.");
        return;
    }
    const LocalTime now = local_now();
    ExportRequest request{folder, export_file_name(prefix, slot.scale_id, now), export_content(now, texts)};
    // The previous result is cleared before the task starts, so any outcome shown afterwards
    // belongs to this request.
    slot.export_state.reset();
    auto task = spawn_log_export(slot, std::move(request), std::move(job));
    if (task) {
        slot.export_task.emplace(std::move(*task));
    } else {
        slot.export_state = ExportResult(std::unexpect, std::move(task.error()));
    }
}

ExportResult log_export_job(ExportRequest request) {
    // Every exception is caught here, so the task always returns a result: the panic is reported
    // under the export thread's name, and its text, or the default text, goes into the error.
    try {
        return write_export_file(request.folder, request.file_name, request.content);
    } catch (...) {
        const std::optional<std::string> message = panic_payload_text(std::current_exception());
        report_panic(kExportThreadName, message);
        return ExportResult(std::unexpect, fmt::format("İşlem beklenmedik şekilde durdu: {}",
                                                       message.value_or(std::string(kDefaultPanicText))));
    }
}

}  // namespace kantar
