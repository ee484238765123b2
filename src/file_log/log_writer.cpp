/*
 * Runs the file-log thread's writing side: each record passes through write_log_line, which may
 * rotate and prune, then picks the events or serial slot, opens the day's file through open_slot
 * if needed and appends one timestamped line into a BufferedLogFile. The buffers reach disk
 * through flush_log_files, which file_log_thread_main calls at most about once a second and once
 * more before closing. Failures count a lost line and store the first message of an unbroken run
 * of failures in the shared state; error_seen marks that run and is cleared by the next success.
 */
#include "file_log/log_writer.hpp"

#include "common/utf8_path.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <system_error>

namespace kantar {

namespace {

constexpr std::string_view kNotRegularText = "Log hedefi normal bir dosya değil; kayıt yazılmadı.";
constexpr std::string_view kReparseText = "Log hedefi yeniden ayrıştırma noktası; kayıt yazılmadı.";

LogFileSlot& slot_for(LogWriterState& w, LogKind kind) { return kind == LogKind::Serial ? w.serial : w.events; }

std::chrono::sys_days to_days(const LocalTime::Date& d) {
    using namespace std::chrono;
    return sys_days{year{d.year} / month{static_cast<unsigned>(d.month)} / day{static_cast<unsigned>(d.day)}};
}

// Only ASCII digits pass, so signs and spaces are refused before from_chars; a number too large
// for int fails through its error code.
bool parse_number(std::string_view s, int& out) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && p == s.data() + s.size();
}

// A "YYYY-MM-DD" that is a real calendar date.
std::optional<LocalTime::Date> parse_date(std::string_view s) {
    auto first = s.find('-');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = s.find('-', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    LocalTime::Date d;
    if (!parse_number(s.substr(0, first), d.year) || !parse_number(s.substr(first + 1, second - first - 1), d.month) ||
        !parse_number(s.substr(second + 1), d.day))
        return std::nullopt;
    using namespace std::chrono;
    // Bounds the values before they are put into month and day; ok() then rejects dates such as
    // day 31 of a 30-day month or day 29 of February in a common year.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return std::nullopt;
    year_month_day ymd{year{d.year}, month{static_cast<unsigned>(d.month)}, day{static_cast<unsigned>(d.day)}};
    if (!ymd.ok()) return std::nullopt;
    return d;
}

// The kind and date of one of our own file names; the name must be exactly
// what log_file_name gives back for them.
std::optional<LocalTime::Date> own_log_file_date(const std::string& name) {
    constexpr std::string_view suffix = ".log";
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) return std::nullopt;
    std::string_view stem(name.data(), name.size() - suffix.size());
    for (auto [kind, prefix] : {std::pair{LogKind::Events, std::string_view("olaylar-")},
                                std::pair{LogKind::Serial, std::string_view("seri-")}}) {
        if (!stem.starts_with(prefix)) continue;
        auto date = parse_date(stem.substr(prefix.size()));
        // The round trip through log_file_name refuses any spelling it would not produce for the
        // parsed date, so only names this writer creates are ever deleted.
        if (date && log_file_name(kind, *date) == name) return date;
    }
    return std::nullopt;
}

// Opens the day's file for a slot; the message when it cannot be used.
[[nodiscard]] std::expected<void, std::string> open_slot(LogWriterState& w, LogFileSlot& slot, LogKind kind,
                                                         const LocalTime::Date& date) {
    // On a failed flush the old file stays open with its unwritten bytes buffered, and the new day
    // is not opened.
    if (slot.file) {
        if (auto r = slot.file->flush(); !r) {
            return std::unexpected(fmt::format("Önceki log dosyası tamamlanamadı: {}", r.error()));
        }
        slot.file.reset();
    }
    std::error_code ec;
    // Runs before each open, so a log folder removed while running is created again.
    std::filesystem::create_directories(w.log_dir, ec);
    if (ec) return std::unexpected(fmt::format("{} oluşturulamadı: {}", path_to_utf8(w.log_dir), ec.message()));

    auto path = w.log_dir / path_from_utf8(log_file_name(kind, date));
    // A folder, link or other entry in the day's place is refused before any open; open_append
    // checks again once the handle is open.
    switch (log_fs::inspect_entry(path)) {
        case log_fs::EntryType::Missing:
        case log_fs::EntryType::Regular:
            break;
        default:
            return std::unexpected(std::string(kNotRegularText));
    }
    if (w.before_open) w.before_open(path);
    BusyWait wait = w.busy_wait;
    // After a failed open the next attempt does not wait for a busy file; a successful open clears
    // open_failed and restores the full wait.
    if (slot.open_failed) wait.limit = std::chrono::milliseconds{0};
    auto opened = log_fs::open_append(path, wait);
    slot.open_failed = !opened;
    if (!opened) {
        const auto& f = opened.error();
        switch (f.kind) {
            case log_fs::OpenFailure::Kind::Open:
                return std::unexpected(fmt::format("{} açılamadı: {}", path_to_utf8(path), f.text));
            case log_fs::OpenFailure::Kind::Attributes:
                return std::unexpected(f.text);
            case log_fs::OpenFailure::Kind::Link:
                return std::unexpected(std::string(kReparseText));
            case log_fs::OpenFailure::Kind::NotRegular:
                return std::unexpected(std::string(kNotRegularText));
        }
    }
    slot.file.emplace(std::move(*opened));
    slot.date = date;
    return {};
}

}  // namespace

BufferedLogFile::BufferedLogFile(log_fs::AppendFile file) : file_(std::move(file)) {
    buffer_.reserve(kLogWriteBufferBytes);
}

std::expected<void, std::string> BufferedLogFile::write(std::string_view bytes) {
    // Example: with 8000 bytes buffered, a 300-byte line gives 8300 > 8192, so the buffer is
    // flushed first and the line then appended.
    if (buffer_.size() + bytes.size() > kLogWriteBufferBytes) {
        if (auto r = flush(); !r) return r;
    }
    // A write at least as large as the buffer goes straight to the file after the flush.
    if (bytes.size() >= kLogWriteBufferBytes) {
        std::size_t written = 0;
        return file_.write_all(bytes, written);
    }
    buffer_.append(bytes);
    return {};
}

std::expected<void, std::string> BufferedLogFile::flush() {
    if (buffer_.empty()) return {};
    std::size_t written = 0;
    auto r = file_.write_all(buffer_, written);
    // Only the bytes written are erased, so a partial failure keeps the rest for the next flush.
    buffer_.erase(0, written);
    return r;
}

std::string log_file_name(LogKind kind, const LocalTime::Date& date) {
    return fmt::format("{}-{}.log", kind == LogKind::Serial ? "seri" : "olaylar", format_date(date));
}

void set_file_log_error(LogWriterState& writer, std::string_view message) {
    // Only the first message of an unbroken run of failures is stored; a success clears
    // error_seen.
    if (writer.error_seen) return;
    {
        std::lock_guard lock(writer.shared->last_error_mutex);
        writer.shared->last_error = std::string(message);
    }
    writer.error_seen = true;
}

void write_log_line(LogWriterState& writer, LogKind kind, const LocalTime& time, std::string_view text) {
    auto date = time.date();
    // The rotate-and-prune step runs only when the line's date is past the date last pruned for.
    if (!writer.current_date || date > *writer.current_date) {
        // A line stamped in the future (a clock glitch) must not prune the
        // present's files: prune no further than the writer's own date.
        auto prune_date = std::min(date, writer.today ? writer.today() : local_now().date());
        // Example: last pruned for day 5, a line stamped day 9 while today() gives day 5:
        // prune_date is 5, so nothing is rotated and current_date stays 5.
        if (!writer.current_date || prune_date > *writer.current_date) rotate_and_prune_logs(writer, prune_date);
    }

    auto& slot = slot_for(writer, kind);
    std::expected<void, std::string> result;
    // A different date in either direction reopens: a line stamped on an earlier day goes to that
    // day's file.
    if (!slot.file || slot.date != date) result = open_slot(writer, slot, kind, date);
    if (result) {
        std::string line = format_file_timestamp(time);
        line.reserve(line.size() + 2 + text.size());
        line += ' ';
        line += text;
        line += '\n';
        result = slot.file->write(line);
    }
    if (result) {
        writer.error_seen = false;
        return;
    }
    // Each line that did not reach the buffer is counted as lost, whatever the cause.
    writer.shared->lost_lines.fetch_add(1, std::memory_order_relaxed);
    set_file_log_error(writer, result.error());
}

void flush_log_files(LogWriterState& writer) {
    std::optional<std::string> message;
    for (auto* slot : {&writer.events, &writer.serial}) {
        if (!slot->file) continue;
        // When both slots fail, the later failure's message is kept.
        if (auto r = slot->file->flush(); !r) message = fmt::format("Log dosyası yazılamadı: {}", r.error());
    }
    if (!message) {
        writer.shared->failed.store(false);
        writer.error_seen = false;
        return;
    }
    writer.shared->failed.store(true);
    set_file_log_error(writer, *message);
}

void rotate_and_prune_logs(LogWriterState& writer, const LocalTime::Date& today) {
    writer.current_date = today;
    // A retention below 1 is raised to 1, so today's file, 0 days old, is never deleted.
    long retention = std::max<long>(1, writer.shared->log_retention_days.load());
    auto entries = log_fs::list_dir(writer.log_dir);
    // A folder that cannot be listed leaves everything in place.
    if (!entries) return;
    auto today_days = to_days(today);
    for (const auto& e : *entries) {
        // Only plain files are ours to delete; folders, links and anything
        // else named like a log file stay.
        if (e.type != log_fs::EntryType::Regular) continue;
        auto date = own_log_file_date(e.name);
        if (!date) continue;
        // Example: retention 7, today day 10: a file for day 3 (7 days) is deleted, one for day 4
        // (6 days) stays. A failed delete is ignored.
        if ((today_days - to_days(*date)).count() >= retention) log_fs::remove_file(writer.log_dir, e.name);
    }
}

void close_log_files(LogWriterState& writer) {
    writer.events.file.reset();
    writer.serial.file.reset();
}

void file_log_thread_main(Receiver<LogLine>& queue, LogWriterState& writer, const FileLogToday& today) {
    using clock = std::chrono::steady_clock;
    auto& shared = *writer.shared;
    // The given clock becomes the writer's own date unless one was already set, so write_log_line
    // prunes by the same date.
    if (!writer.today) writer.today = today;
    rotate_and_prune_logs(writer, today());
    auto last_flush = clock::now();

    auto handle = [&](LogLine& msg, bool prune_on_wake) {
        if (auto* rec = std::get_if<LogRecord>(&msg)) {
            write_log_line(writer, rec->kind, rec->time, rec->text);
        } else if (prune_on_wake) {
            rotate_and_prune_logs(writer, today());
        }
    };

    // With nothing buffered and no failure to clear, a flush changes nothing,
    // so the thread sleeps until the next message (a close always sends one)
    // instead of waking every second.
    const auto flush_is_idle = [&] {
        for (auto* slot : {&writer.events, &writer.serial})
            if (slot->file && slot->file->holds_unwritten()) return false;
        return !writer.error_seen && !shared.failed.load();
    };
    while (!shared.closing.load()) {
        // Waiting at most a second while something is buffered or failing keeps the once-a-second
        // flush going even without traffic.
        auto msg = queue.recv_for(flush_is_idle() ? std::chrono::seconds(3600) : std::chrono::seconds(1));
        if (msg) {
            handle(*msg, true);
        } else if (msg.error() == RecvError::Disconnected) {
            break;
        }
        if (clock::now() - last_flush >= std::chrono::seconds(1)) {
            flush_log_files(writer);
            last_flush = clock::now();
        }
    }
    while (auto msg = queue.try_recv()) handle(*msg, false);
    // A producer that saw closing still clear may have queued after the drain:
    // refuse from here on (it counts the line) and write what slipped in.
    queue.stop_accepting();
    while (auto msg = queue.try_recv()) handle(*msg, false);
    // The last flush comes before finished is set, and the files are closed only after both.
    flush_log_files(writer);
    shared.finished.store(true);
    close_log_files(writer);
}

}  // namespace kantar
